#pragma once
// The environments the two engines run with: the local engine inherits the
// application's, with a PATH that puts the Node folder and the usual tool folders
// first; the remote-run engine gets an allow-list, a short PATH and a marker.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruvovi::engine {

using EnvEntry = std::pair<std::string, std::string>;
using EnvList = std::vector<EnvEntry>;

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

// Removes ZIVIVUV_REMOTE_RUN and PATH, keeping the order of the rest.
void strip_engine_env_overrides(EnvList& entries);

// The whole remote-run environment, in the order the child receives it.
EnvList remote_run_environment(const EnvList& application, const std::filesystem::path& node);

// The application's environment with PATH replaced (or added).
EnvList local_environment(const EnvList& application, std::string path);

}  // namespace ruvovi::engine
