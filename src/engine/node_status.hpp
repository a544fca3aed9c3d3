#pragma once
// The Node status the interface shows: the stored choice, the runtimes found and
// the one an engine would start with.
#include <filesystem>
#include <functional>
#include <optional>

#include "core/json.hpp"
#include "engine/node_environment.hpp"
#include "engine/node_search.hpp"

namespace ruvovi::engine {

// Gives the Node part of the timed desktop-environment check for the
// application's own runtime.
using DesktopEnvNodeProbe =
    std::function<DesktopEnvNode(const std::optional<std::filesystem::path>& bundled)>;

// Never fails; "error" is present only when "source" is "missing".
Json node_runtime_status(const NodeSearchPlaces& places, const DesktopEnvNodeProbe& env_probe);

}  // namespace ruvovi::engine
