#include "engine/node_search.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "core/text.hpp"
#include "engine/node_version.hpp"
#include "engine/path_list.hpp"
#include "engine/runtime_files.hpp"
#include "platform/process_runner.hpp"

namespace ruvovi::engine {
namespace {

namespace fs = std::filesystem;

constexpr int kAliasHops = 6;

std::optional<std::string> read_trimmed(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream contents;
  contents << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::string(trim_unicode(contents.str()));
}

// The version a version-manager folder's name states; names that are not text count 0.0.0.
NodeVersion folder_version(const fs::path& folder) {
  const std::string name = folder.filename().native();
  return is_valid_utf8(name) ? parse_node_version(name) : NodeVersion{};
}

// node/<version folder>/bin/node: the runtime of a version manager.
fs::path runtime_in(const fs::path& version_folder) {
  return version_folder / "bin" / kNodeFileName;
}

// Runtimes of the version folders that pass the filter, newest first, listing order kept on ties.
std::vector<fs::path> installed_versions(const fs::path& versions,
                                         const std::function<bool(const std::string&)>& accept) {
  std::vector<fs::path> runtimes;
  std::error_code error;
  for (fs::directory_iterator it(versions, error), end; !error && it != end; it.increment(error)) {
    const fs::path folder = it->path();
    if (!accept(display_path(folder.filename()))) continue;
    if (is_existing_file(runtime_in(folder))) runtimes.push_back(runtime_in(folder));
  }
  std::ranges::stable_sort(runtimes, std::greater<>{}, [](const fs::path& runtime) {
    return folder_version(runtime.parent_path().parent_path());
  });
  return runtimes;
}

std::optional<fs::path> default_version_runtime(const fs::path& manager) {
  auto alias = read_trimmed(manager / "alias/default");
  if (!alias) return std::nullopt;
  for (int hop = 0; hop < kAliasHops; ++hop) {
    auto next = read_trimmed(manager / "alias" / *alias);
    if (!next) break;
    alias = std::move(next);
  }
  const fs::path versions = manager / "versions/node";
  for (const auto& name : {*alias, "v" + *alias}) {
    if (is_existing_file(runtime_in(versions / name))) return runtime_in(versions / name);
  }
  const std::string wanted = alias->starts_with('v') ? *alias : "v" + *alias;
  auto matching = installed_versions(versions, [&](const std::string& name) {
    return name == wanted || name.starts_with(wanted + ".");
  });
  if (matching.empty()) return std::nullopt;
  return matching.front();
}

std::vector<fs::path> candidate_list(const NodeSearchPlaces& places) {
  const fs::path manager = places.nvm_dir ? fs::path(*places.nvm_dir) : places.home / ".nvm";
  std::vector<fs::path> candidates =
      installed_versions(manager / "versions/node", [](const std::string&) { return true; });
  if (auto preferred = default_version_runtime(manager)) {
    std::erase_if(candidates, [&](const fs::path& other) { return same_path(other, *preferred); });
    candidates.insert(candidates.begin(), *preferred);
  }
  for (const fs::path& folder :
       {places.home / ".volta/bin", places.home / ".local/share/fnm/aliases/default/bin",
        places.home / ".fnm/aliases/default/bin", places.home / ".asdf/shims",
        fixed_folder(places, "/opt/homebrew/bin"), fixed_folder(places, "/usr/local/bin")}) {
    candidates.push_back(folder / kNodeFileName);
  }
  if (places.path) path_node_candidates(candidates, *places.path);
  return candidates;
}

// The application's own runtimes are not "found on the computer".
bool is_application_runtime(const fs::path& candidate, const NodeSearchPlaces& places) {
  std::string text = display_path(candidate);
  std::ranges::replace(text, '\\', '/');
  if (text.find("/.rovidarari/runtime/node/") != std::string::npos) return true;
  std::string development = "/";
  development += display_path(places.source_dir.filename());
  development += "/runtime/node/";
  return text.find(development) != std::string::npos;
}

// The version named by a version-manager layout node/v<digits...>/bin/node, if any.
std::optional<NodeVersion> layout_version(const fs::path& candidate) {
  std::vector<std::string> names;
  for (const auto& component : candidate) {
    if (is_valid_utf8(component.native())) names.push_back(component.native());
  }
  if (names.size() < 4) return std::nullopt;
  auto name = names.end();
  const std::string& file = *--name;
  const std::string& bin = *--name;
  const std::string& version = *--name;
  const std::string& node = *--name;
  bool layout = (file == "node" || file == "node.exe") && bin == "bin" && version.size() >= 2 &&
                version[0] == 'v' && version[1] >= '0' && version[1] <= '9' && node == "node";
  if (!layout) return std::nullopt;
  return parse_node_version(version);
}

}  // namespace

fs::path fixed_folder(const NodeSearchPlaces& places, std::string_view folder) {
  return places.system_root / fs::path(folder).relative_path();
}

std::optional<std::string> probe_node_version(const fs::path& node) {
  return probe_node_version_until(node, {});
}

std::optional<std::string> probe_node_version_until(const fs::path& node, std::stop_token stop) {
  return answered_text(run_with_timeout(node, {"-v"}, std::chrono::seconds(2), std::move(stop)));
}

std::optional<fs::path> bundled_node_binary(const NodeSearchPlaces& places) {
  std::vector<fs::path> candidates{places.source_dir / "runtime/node/bin" / kNodeFileName};
  if (places.resource_dir) {
    candidates.push_back(*places.resource_dir / "runtime/node/bin" / kNodeFileName);
    candidates.push_back(*places.resource_dir / "_up_/runtime/node/bin" / kNodeFileName);
  }
  const fs::path own = places.home / ".rovidarari/runtime/node";
  candidates.push_back(own / "bin" / kNodeFileName);
  candidates.push_back(own / kNodeFileName);
  auto found = std::ranges::find_if(candidates, is_existing_file);
  if (found == candidates.end()) return std::nullopt;
  return *found;
}

void path_node_candidates(std::vector<fs::path>& candidates, std::string_view path) {
  for (const auto& entry : split_path_list(path)) {
    if (entry.is_absolute()) candidates.push_back(entry / kNodeFileName);
  }
}

bool is_remote_volume_path(const fs::path& path) {
  const std::string text = display_path(path);
  return text.starts_with("/Volumes/") || text.starts_with("/net/") ||
         text.starts_with("/Network/") || text.find("/CloudStorage/") != std::string::npos;
}

std::optional<fs::path> discover_node_candidates(const NodeSearchPlaces& places,
                                                 const NodeVersionProbe& probe) {
  std::vector<fs::path> walked;
  int probes = 0;
  for (const fs::path& candidate : candidate_list(places)) {
    if (is_remote_volume_path(candidate) || !is_existing_file(candidate)) continue;
    if (std::ranges::any_of(walked,
                            [&](const fs::path& other) { return same_path(other, candidate); })) {
      continue;
    }
    walked.push_back(candidate);
    if (is_application_runtime(candidate, places)) continue;
    if (auto version = layout_version(candidate)) {
      if (node_version_qualifies(*version)) return candidate;
      continue;
    }
    if (++probes > kNodeSearchProbes) return std::nullopt;
    auto text = probe(candidate);
    if (text && node_version_qualifies(parse_node_version(*text))) return candidate;
  }
  return std::nullopt;
}

}  // namespace ruvovi::engine
