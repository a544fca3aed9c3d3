#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "desktop/update/update_settings.hpp"

namespace ruvovi::update {

// Checks the address; downloads the release's signature file and checks what it
// states (the release key's signature, the artefact's name, a later version); then
// downloads the archive into a new update folder, checks its digest against the
// signed one and starts the install script. Any failure removes the folder.
// Blocks; runs on the blocking pool.
Result<void> download_update_artefact(std::string_view url,
                                      const std::optional<std::string>& filename,
                                      const UpdateSettings& settings);

}  // namespace ruvovi::update
