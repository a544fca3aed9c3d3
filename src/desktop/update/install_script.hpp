#pragma once
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "desktop/update/update_folder.hpp"

namespace ruvovi::update {

// The update script: it waits for the application's process to end, unpacks the
// release archive beside the installation folder, swaps the two folders, starts
// the executable again and removes the old installation and the update folder.
std::string_view install_script_text();

// Writes "install.sh" into the update folder and starts it with /bin/sh in a
// session of its own, output and errors into "install.log"; not waited for.
Result<void> start_install_script(const UpdateFolder& folder, const std::filesystem::path& archive,
                                  const std::filesystem::path& executable);

}  // namespace ruvovi::update
