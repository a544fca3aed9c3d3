#pragma once
// The user's Node choice, kept in home/.rovidarari/zoz/node.json.
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace ruvovi::engine {

struct NodePreference {
  std::optional<std::string> path;
  std::optional<std::string> preference;  // "bundled", "system", or any other text kept as is
};

std::filesystem::path node_preference_file(const std::filesystem::path& home);

// Never fails: a missing or malformed file gives neither field.
NodePreference read_node_preference(const std::filesystem::path& home);

// Neither field deletes the file.
Result<void> write_node_preference(const std::filesystem::path& home,
                                   const NodePreference& preference);

// A path chooses "system"; no path (or only white space) chooses "bundled".
Result<void> save_node_path_preference(const std::filesystem::path& home,
                                       const std::optional<std::string>& path);

// "~" and "~/x" stand for the home folder; a folder gives its bin/node or node.
std::filesystem::path normalize_node_path(const std::filesystem::path& home, std::string_view text);

}  // namespace ruvovi::engine
