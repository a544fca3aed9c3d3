#include "engine/path_list.hpp"

#include <algorithm>
#include <ranges>

namespace ruvovi::engine {
namespace {

// The components that make two paths equal: a leading "/" or ".", then the names,
// with empty and inner "." components left out.
std::vector<std::string_view> path_components(std::string_view text) {
  std::vector<std::string_view> components;
  if (text.starts_with('/')) {
    components.emplace_back("/");
  } else if (text == "." || text.starts_with("./")) {
    components.emplace_back(".");
  }
  for (auto part : std::views::split(text, '/')) {
    std::string_view name(part.begin(), part.end());
    if (!name.empty() && name != ".") components.push_back(name);
  }
  return components;
}

}  // namespace

std::vector<std::filesystem::path> split_path_list(std::string_view text) {
  std::vector<std::filesystem::path> entries;
  for (auto part : std::views::split(text, ':')) {
    entries.emplace_back(std::string(part.begin(), part.end()));
  }
  return entries;
}

std::optional<std::string> join_path_list(const std::vector<std::filesystem::path>& entries) {
  std::string text;
  for (const auto& entry : entries) {
    if (entry.native().find(':') != std::string::npos) return std::nullopt;
    if (&entry != &entries.front()) text += ':';
    text += entry.native();
  }
  return text;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return path_components(a.native()) == path_components(b.native());
}

std::vector<std::filesystem::path> without_duplicate_paths(
    std::vector<std::filesystem::path> entries) {
  std::vector<std::filesystem::path> kept;
  for (auto& entry : entries) {
    bool seen =
        std::ranges::any_of(kept, [&](const auto& other) { return same_path(entry, other); });
    if (!seen) kept.push_back(std::move(entry));
  }
  return kept;
}

}  // namespace ruvovi::engine
