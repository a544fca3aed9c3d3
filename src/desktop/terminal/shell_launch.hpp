#pragma once
// What a terminal shell starts with: the program, its folder and its environment.
#include <filesystem>
#include <string>

#include "engine/engine_places.hpp"
#include "engine/node_search.hpp"
#include "platform/child_process.hpp"

namespace ruvovi::terminal {

// Where a session's pieces come from; tests point them at fixtures.
struct TerminalPlaces {
  std::filesystem::path shell;  // started with no arguments
  engine::EnginePlaces engine;  // the application's environment and the Node search places
};

// The PATH a terminal's PATH starts from: the local engine's for the chosen Node
// runtime, or the application's own PATH (empty when it has none) without one.
std::string terminal_base_path(const engine::EnginePlaces& places,
                               const engine::NodeVersionProbe& probe);

// The application's environment with PATH, TERM, COLORTERM and TERM_PROGRAM set,
// and LANG when the application has none.
Environment shell_environment(const Environment& application, const std::string& path);

// The shell on the pty slave `slave`, in the home folder.
SpawnOptions shell_spawn_options(const TerminalPlaces& places, const std::string& base_path,
                                 const std::filesystem::path& slave);

}  // namespace ruvovi::terminal
