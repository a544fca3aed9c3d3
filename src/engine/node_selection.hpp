#pragma once
// The choice between the user's runtime, the application's own and a detected one.
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "engine/node_search.hpp"

namespace ruvovi::engine {

struct NodeSelection {
  std::filesystem::path path;
  std::string source;  // "custom", "bundled" or "detected"
};

// Callers pass only paths of existing files; the preference is compared byte for byte.
Result<NodeSelection> select_node_runtime(const std::optional<std::string>& preference,
                                          const std::optional<std::filesystem::path>& custom,
                                          const std::optional<std::filesystem::path>& bundled,
                                          const std::optional<std::filesystem::path>& detected);

// The preference's path after normalising, when it names an existing file.
std::optional<std::filesystem::path> custom_node_runtime(const NodeSearchPlaces& places,
                                                         const std::optional<std::string>& path);

// The runtime an engine starts with; the preference is read afresh every time.
Result<NodeSelection> resolve_node_runtime(const NodeSearchPlaces& places,
                                           const NodeVersionProbe& probe = probe_node_version);

}  // namespace ruvovi::engine
