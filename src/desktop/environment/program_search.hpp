#pragma once
// How the environment check finds a tool: the usual fixed and user folders first,
// then PATH; each folder once, remote volumes never.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/node_search.hpp"

namespace ruvovi::desktop_env {

// The folders in search order, repeats removed; empty and relative PATH entries skipped.
std::vector<std::filesystem::path> program_folders(const engine::NodeSearchPlaces& places);

// The first existing file of that name (links followed) in a folder that is not on
// a remote volume.
std::optional<std::filesystem::path> find_program(const engine::NodeSearchPlaces& places,
                                                  std::string_view name);

}  // namespace ruvovi::desktop_env
