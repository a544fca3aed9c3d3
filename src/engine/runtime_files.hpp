#pragma once
// File checks shared by the Node search and the engine start.
#include <filesystem>
#include <string_view>

namespace ruvovi::engine {

// The Node runtime file on this system.
inline constexpr std::string_view kNodeFileName = "node";

// A regular file, links followed.
bool is_existing_file(const std::filesystem::path& path);
bool is_existing_folder(const std::filesystem::path& path);
// Any kind of entry whose metadata can be read.
bool entry_exists(const std::filesystem::path& path);

}  // namespace ruvovi::engine
