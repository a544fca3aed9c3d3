#include "engine/child_environment.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "core/text.hpp"
#include "engine/path_list.hpp"
#include "platform/home_folder.hpp"

namespace ruvovi::engine {
namespace {

constexpr std::array<std::string_view, 29> kRemoteRunNames = {
    "HOME",     "USER",        "LOGNAME",     "LANG",           "LANGUAGE",     "TMPDIR",
    "TEMP",     "TMP",         "TERM",        "SHELL",          "HTTP_PROXY",   "HTTPS_PROXY",
    "NO_PROXY", "http_proxy",  "https_proxy", "no_proxy",       "SYSTEMROOT",   "SYSTEMDRIVE",
    "WINDIR",   "USERPROFILE", "APPDATA",     "LOCALAPPDATA",   "PROGRAMDATA",  "PROGRAMFILES",
    "PATHEXT",  "COMSPEC",     "DOCKER_HOST", "DOCKER_CONTEXT", "DOCKER_CONFIG"};

constexpr std::array<std::string_view, 3> kRemoteRunSystemFolders = {"/usr/local/bin", "/usr/bin",
                                                                     "/bin"};

constexpr std::string_view kRemoteRunMarker = "ZIVIVUV_REMOTE_RUN";
// The session bus's address, which the remote-run engine hands to secret-tool alone.
constexpr std::string_view kRemoteRunBusAddress = "ZIVIVUV_SESSION_BUS_ADDRESS";

void add_node_folder(std::vector<std::filesystem::path>& folders,
                     const std::filesystem::path& node) {
  if (node.has_parent_path()) folders.push_back(node.parent_path());
}

}  // namespace

std::string build_child_path(const std::filesystem::path& node, const PathInputs& inputs) {
  std::vector<std::filesystem::path> folders;
  add_node_folder(folders, node);
  folders.emplace_back("/opt/homebrew/bin");
  folders.emplace_back("/usr/local/bin");
  folders.push_back(inputs.home / ".local/bin");
  if (inputs.cargo_home) folders.push_back(std::filesystem::path(*inputs.cargo_home) / "bin");
  for (auto tail : {".cargo/bin", "go/bin", ".volta/bin", ".asdf/shims"}) {
    folders.push_back(inputs.home / tail);
  }
  if (inputs.path) {
    for (auto& entry : split_path_list(*inputs.path)) folders.push_back(std::move(entry));
  }
  auto joined = join_path_list(without_duplicate_paths(std::move(folders)));
  return joined ? std::move(*joined) : inputs.path.value_or("");
}

std::optional<EnvEntry> filter_child_env(std::string_view name, std::string_view value) {
  if (!is_valid_utf8(name)) return std::nullopt;
  bool allowed = std::ranges::find(kRemoteRunNames, name) != kRemoteRunNames.end() ||
                 name.starts_with("LC_") || name.starts_with("ZIVIVUV_");
  if (!allowed) return std::nullopt;
  return EnvEntry{std::string(name), std::string(value)};
}

void strip_engine_env_overrides(Environment::Map& entries) {
  entries.erase(std::string(kRemoteRunMarker));
  entries.erase(std::string(kRemoteRunBusAddress));
  entries.erase("PATH");
}

Environment remote_run_environment(const Environment& application,
                                   const std::filesystem::path& node) {
  Environment::Map entries;
  for (const auto& [name, value] : application.variables()) {
    if (auto kept = filter_child_env(name, value)) entries.insert(std::move(*kept));
  }
  strip_engine_env_overrides(entries);
  std::vector<std::filesystem::path> folders;
  add_node_folder(folders, node);
  folders.insert(folders.end(), kRemoteRunSystemFolders.begin(), kRemoteRunSystemFolders.end());
  entries.emplace("PATH", join_path_list(folders).value_or(""));
  entries.emplace(std::string(kRemoteRunMarker), "1");
  if (auto bus = application.get("DBUS_SESSION_BUS_ADDRESS")) {
    entries.emplace(std::string(kRemoteRunBusAddress), std::move(*bus));
  }
  return Environment(std::move(entries));
}

PathInputs path_inputs(const Environment& application) {
  auto cargo_home = application.get("CARGO_HOME");
  if (cargo_home && !is_valid_utf8(*cargo_home)) cargo_home.reset();
  return {home_dir(application), std::move(cargo_home), application.get("PATH")};
}

}  // namespace ruvovi::engine
