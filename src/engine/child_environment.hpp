#pragma once
// The environments the two engines run with: the local engine inherits the
// application's, with a PATH that puts the Node folder and the usual tool folders
// first; the remote-run engine gets an allow-list, a short PATH and a marker.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/environment.hpp"

namespace ruvovi::engine {

using EnvEntry = std::pair<std::string, std::string>;

// What the PATH rules read of the application's environment.
struct PathInputs {
  std::filesystem::path home;
  std::optional<std::string> cargo_home;  // CARGO_HOME, when set to valid text
  std::optional<std::string> path;        // PATH, when set
};

// The local engine's (and the terminals') PATH for the given Node runtime.
std::string build_child_path(const std::filesystem::path& node, const PathInputs& inputs);

// The entry when its name is on the remote-run allow-list, else nothing.
std::optional<EnvEntry> filter_child_env(std::string_view name, std::string_view value);

// Removes ZIVIVUV_REMOTE_RUN, ZIVIVUV_SESSION_BUS_ADDRESS and PATH, keeping the order
// of the rest.
void strip_engine_env_overrides(Environment::Map& entries);

// The whole remote-run environment: the allowed entries, PATH, the marker, then the
// application's DBUS_SESSION_BUS_ADDRESS as ZIVIVUV_SESSION_BUS_ADDRESS when it is set.
Environment remote_run_environment(const Environment& application,
                                   const std::filesystem::path& node);

// What the PATH rules read of the application's environment.
PathInputs path_inputs(const Environment& application);

}  // namespace ruvovi::engine
