#pragma once
#include <filesystem>
#include <string>

#include "core/result.hpp"
#include "platform/environment.hpp"

namespace ruvovi {

// The application's data folder: $XDG_DATA_HOME (when absolute, else
// ~/.local/share) joined with the application identifier. Not created here.
std::filesystem::path app_data_folder(const std::string& identifier,
                                      const Environment& environment);

// A folder only this user can use, for the instance socket and tray images:
// $XDG_RUNTIME_DIR/<identifier>, else /tmp/<identifier>-<uid>, else, when that one is
// not private (another user made it first), <cache>/<identifier>/runtime, the cache
// being $XDG_CACHE_HOME when absolute, else ~/.cache. Created 0700 when absent; an
// existing one must be a real folder owned by this user with no access for others.
Result<std::filesystem::path> private_runtime_folder(const std::string& identifier,
                                                     const Environment& environment);

// The folder that holds the running executable.
std::filesystem::path executable_folder();

}  // namespace ruvovi
