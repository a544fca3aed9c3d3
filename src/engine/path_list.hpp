#pragma once
// PATH texts on Linux: entries separated by ":", no quoting (a double quote is an
// ordinary character), so an entry that holds ":" cannot be written at all.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvovi::engine {

std::vector<std::filesystem::path> split_path_list(std::string_view text);

// Nothing when an entry holds ":".
std::optional<std::string> join_path_list(const std::vector<std::filesystem::path>& entries);

// Equal as paths: compared component by component, so repeated and trailing
// separators and inner "." components make no difference.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Keeps the first of entries that are the same path.
std::vector<std::filesystem::path> without_duplicate_paths(
    std::vector<std::filesystem::path> entries);

}  // namespace ruvovi::engine
