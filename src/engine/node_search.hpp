#pragma once
// Where a Node runtime is looked for: the application's own, and a usable one on
// the computer (version managers, the usual folders, PATH).
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace ruvovi::engine {

// The places the search reads, gathered once so tests can point them at fixtures.
struct NodeSearchPlaces {
  std::filesystem::path home;
  std::optional<std::filesystem::path> resource_dir;  // when the shell can tell it
  std::filesystem::path source_dir;                   // the build-time source folder
  std::optional<std::string> nvm_dir;                 // NVM_DIR, when set to valid text
  std::optional<std::string> path;                    // PATH, when set
  // The root that fixed folders such as /usr/local/bin are read under.
  std::filesystem::path system_root = "/";
  // DBUS_SYSTEM_BUS_ADDRESS, when set: where the package service is asked.
  std::optional<std::string> system_bus;
};

// A fixed folder ("/usr/local/bin") under the places' system root.
std::filesystem::path fixed_folder(const NodeSearchPlaces& places, std::string_view folder);

// Runs a runtime's "-v" and gives its trimmed output, or nothing.
using NodeVersionProbe = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// At most this many probes per search.
inline constexpr int kNodeSearchProbes = 6;

std::optional<std::string> probe_node_version(const std::filesystem::path& node);
// The same probe, ended early (giving nothing) once `stop` is asked for.
std::optional<std::string> probe_node_version_until(const std::filesystem::path& node,
                                                    std::stop_token stop);

std::optional<std::filesystem::path> bundled_node_binary(const NodeSearchPlaces& places);

// Appends one candidate per absolute PATH entry; empty and relative entries would
// name the current folder and are skipped.
void path_node_candidates(std::vector<std::filesystem::path>& candidates, std::string_view path);

bool is_remote_volume_path(const std::filesystem::path& path);

std::optional<std::filesystem::path> discover_node_candidates(
    const NodeSearchPlaces& places, const NodeVersionProbe& probe = probe_node_version);

}  // namespace ruvovi::engine
