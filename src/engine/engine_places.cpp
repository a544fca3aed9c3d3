#include "engine/engine_places.hpp"

#include "core/shell.hpp"
#include "core/text.hpp"
#include "engine/runtime_files.hpp"
#include "platform/home_folder.hpp"

namespace ruvovi::engine {
namespace {

namespace fs = std::filesystem;

// The development root: the parent of the build-time source folder.
fs::path dev_app_path(const EnginePlaces& places) { return places.source_dir.parent_path(); }

bool is_script(const fs::path& path) { return entry_exists(path) && !is_existing_folder(path); }

}  // namespace

fs::path build_source_dir() { return RUVOVI_SOURCE_DIR; }

EnginePlaces application_places(Shell& shell) {
  return {shell.resource_dir(), build_source_dir(), Environment::process()};
}

NodeSearchPlaces node_search_places(const EnginePlaces& places) {
  auto nvm_dir = places.environment.get("NVM_DIR");
  if (nvm_dir && !is_valid_utf8(*nvm_dir)) nvm_dir.reset();
  return {home_dir(places.environment),
          places.resource_dir,
          places.source_dir,
          std::move(nvm_dir),
          places.environment.get("PATH"),
          places.system_root,
          places.environment.get("DBUS_SYSTEM_BUS_ADDRESS")};
}

Result<EngineScript> find_engine_script(const EnginePlaces& places) {
  std::vector<fs::path> candidates;
  if (places.resource_dir) {
    candidates.push_back(*places.resource_dir / "runtime/zoz-app/zoz-host/rpc.mjs");
    candidates.push_back(*places.resource_dir / "_up_/runtime/zoz-app/zoz-host/rpc.mjs");
  }
  candidates.push_back(dev_app_path(places) / "zoz-host/rpc.mjs");
  auto script = std::ranges::find_if(candidates, is_script);
  if (script == candidates.end()) {
    return fail("Il motore degli agenti non è incluso in questa installazione.");
  }
  const fs::path package_root = script->parent_path().parent_path();
  fs::path working_dir;
  if (entry_exists(package_root / "package.json")) {
    working_dir = package_root;
  } else if (entry_exists(dev_app_path(places) / "package.json")) {
    working_dir = dev_app_path(places);
  } else {
    working_dir = home_dir(places.environment);
  }
  return EngineScript{*script, working_dir};
}

}  // namespace ruvovi::engine
