#pragma once
// An installation in a temporary folder: the stand-in engine as the resource
// folder's engine program, and the test's Node chosen in the preference file.
#include <gtest/gtest.h>

#include "engine/engine_places.hpp"
#include "engine/node_preference.hpp"
#include "engine/support/folder_fixture.hpp"

namespace ruvovi::engine::fixtures {

struct FakeInstallation {
  FakeInstallation(const std::string& engine_script, const std::string& node) {
    namespace fs = std::filesystem;
    tree.folder("res/runtime/zoz-app/zoz-host");
    fs::create_symlink(engine_script, tree / "res/runtime/zoz-app/zoz-host/rpc.mjs");
    tree.file("res/runtime/zoz-app/package.json", "{}");
    EXPECT_TRUE(write_node_preference(tree / "home", {node, "system"}));
    places.resource_dir = tree / "res";
    places.source_dir = tree / "nowhere/src";
    places.environment = Environment(
        Environment::Map{{"HOME", (tree / "home").string()}, {"PATH", "/usr/bin:/bin"}});
  }

  FolderFixture tree;
  EnginePlaces places;
};

}  // namespace ruvovi::engine::fixtures
