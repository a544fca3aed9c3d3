#pragma once
// The Node status the interface shows: the stored choice, the runtimes found and
// the one an engine would start with.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "engine/node_search.hpp"

namespace ruvovi::engine {

struct NodeRuntimeReport {
  std::string path;  // display text
  std::optional<std::string> version;
};

struct ChosenNodeRuntime {
  NodeRuntimeReport runtime;
  std::string source;
};

// The Node part of the desktop-environment check.
struct NodeEnvironmentReport {
  std::optional<std::string> preference;
  std::optional<NodeRuntimeReport> bundled;
  std::optional<NodeRuntimeReport> detected;
  std::optional<ChosenNodeRuntime> chosen;
  std::optional<std::string> error;  // set exactly when nothing was chosen
};

// Gives the Node part of the desktop-environment check for the application's own
// runtime; the desktop-environment check supplies a timed one.
using DesktopEnvNodeProbe =
    std::function<NodeEnvironmentReport(const std::optional<std::filesystem::path>& bundled)>;

// The Node part computed here, without a time limit.
NodeEnvironmentReport probe_node_environment(const NodeSearchPlaces& places,
                                             const std::optional<std::filesystem::path>& bundled,
                                             const NodeVersionProbe& probe = probe_node_version);

// Never fails; "error" is present only when "source" is "missing".
Json node_runtime_status(const NodeSearchPlaces& places, const DesktopEnvNodeProbe& env_probe);

}  // namespace ruvovi::engine
