#pragma once
// The Node part of the desktop-environment status: the application's own runtime
// and the one found on the computer with their versions, the runtime an engine
// would start with, and whether the stored choice can be used.
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "engine/node_search.hpp"

namespace ruvovi::engine {

// One Node executable; no path when there is no such existing file.
struct DesktopEnvBinary {
  bool available = false;  // it reported 20.19 or later
  std::optional<std::string> path;
  std::optional<std::string> version;
};

struct DesktopEnvNodeRuntime {
  std::string path;
  std::string source;  // "custom", "bundled" or "detected"
  std::optional<std::string> version;
};

struct DesktopEnvNode {
  std::optional<std::string> preference;
  bool ready = false;
  DesktopEnvBinary bundled;
  DesktopEnvBinary system;  // found by the search, not the user's pick
  std::optional<DesktopEnvNodeRuntime> active;
  std::optional<std::string> error;  // set exactly when there is no active runtime
};

DesktopEnvBinary describe_node_executable(const std::optional<std::filesystem::path>& executable,
                                          const NodeVersionProbe& probe = probe_node_version);

// Reads the preference file, searches the computer and runs each runtime's version
// query once (and once more for a chosen runtime no description matched).
DesktopEnvNode probe_node_environment(const NodeSearchPlaces& places,
                                      const std::optional<std::filesystem::path>& own,
                                      const NodeVersionProbe& probe = probe_node_version);

Json to_json(const DesktopEnvNode& node);

}  // namespace ruvovi::engine
