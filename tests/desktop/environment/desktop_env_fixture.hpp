#pragma once
// A machine in a temporary folder for the environment check: a home, a PATH folder,
// a system root for the fixed folders and a system bus address, with stand-in tools
// written as scripts.
#include <string>

#include "command_caller.hpp"
#include "desktop/environment/desktop_env_commands.hpp"
#include "engine/support/folder_fixture.hpp"

namespace ruvovi::testing {

class DesktopEnvMachine {
 public:
  // A stand-in program: a shell script with this body.
  std::filesystem::path tool(std::string_view relative, const std::string& body,
                             bool executable = true) const {
    return tree.file(relative, "#!/bin/sh\n" + body + "\n", executable);
  }

  engine::EnginePlaces places() const {
    engine::EnginePlaces places;
    places.resource_dir = tree / "res";
    places.source_dir = tree / "nowhere/src";
    places.environment = Environment(Environment::Map{{"HOME", (tree / "home").string()},
                                                      {"PATH", path},
                                                      {"DBUS_SYSTEM_BUS_ADDRESS", system_bus}});
    places.system_root = tree / "sys";
    return places;
  }

  // The Node release on a loopback port nothing answers: no test leaves the machine.
  desktop_env::DesktopEnvSettings settings() const {
    return {.places = [this](App&) { return places(); },
            .app_node = {.release = desktop_env::NodeRelease{"https://127.0.0.1:9/dist/node.tar.xz",
                                                             "node.tar.xz", ""}}};
  }

  // Replaces every "@" of a text with the machine's folder.
  std::string at_root(std::string text) const {
    const std::string root = tree.root().string();
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + root.size())) {
      text.replace(at, 1, root);
    }
    return text;
  }

  engine::fixtures::FolderFixture tree;
  std::string path = (tree / "path").string();
  // No machine's own system bus: a socket nothing listens on, unless a test gives its own.
  std::string system_bus = "unix:path=" + (tree / "no-system-bus").string();
};

}  // namespace ruvovi::testing
