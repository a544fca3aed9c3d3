#pragma once
// Where the engine host finds the engine program and the Node runtimes: the
// resource folder (the executable's folder, with runtime/ beside it), the
// build-time source folder, and the application's environment.
#include <filesystem>
#include <optional>

#include "core/result.hpp"
#include "engine/node_search.hpp"
#include "platform/environment.hpp"

namespace ruvovi {
class Shell;
}

namespace ruvovi::engine {

struct EnginePlaces {
  std::optional<std::filesystem::path> resource_dir;
  std::filesystem::path source_dir;
  Environment environment;
  std::filesystem::path system_root = "/";  // see NodeSearchPlaces
};

// The build-time source folder: the repository's src/ on the build machine.
std::filesystem::path build_source_dir();

EnginePlaces application_places(Shell& shell);

NodeSearchPlaces node_search_places(const EnginePlaces& places);

// The engine program and its working folder.
struct EngineScript {
  std::filesystem::path script;
  std::filesystem::path working_dir;
};

// Fails with "Il motore degli agenti non è incluso in questa installazione.".
Result<EngineScript> find_engine_script(const EnginePlaces& places);

}  // namespace ruvovi::engine
