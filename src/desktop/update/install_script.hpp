#pragma once
#include <chrono>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "desktop/update/update_folder.hpp"

namespace ruvovi::update {

// The update script. It waits for the application's process to end; refuses, with
// "Installazione fallita (<code>)." as its last line, any folder that holds no
// installation marker and any archive that holds no installation; unpacks the
// release beside the installation folder and swaps the two; starts the executable
// and keeps the previous installation until the new one has created the file
// named by RUVOVI_UPDATE_STARTED_FILE, putting it back when the new one ends or
// the start limit passes first; then removes it and the update folder.
std::string_view install_script_text();

// Writes "install.sh" into the update folder and starts it with /bin/sh in a
// session of its own, output and errors into "install.log"; not waited for.
Result<void> start_install_script(const UpdateFolder& folder, const std::filesystem::path& archive,
                                  const std::filesystem::path& executable,
                                  std::chrono::seconds start_limit);

}  // namespace ruvovi::update
