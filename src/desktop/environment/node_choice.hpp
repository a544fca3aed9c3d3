#pragma once
// Records the choice between the application's own Node and one on the computer.
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace ruvovi::desktop_env {

// "bundled" drops the stored path; "system" stores a given path trimmed (not
// checked) or keeps the stored one. Anything else: "Scelta Node non valida.".
Result<void> choose_node_preference(const std::filesystem::path& home,
                                    const std::string& preference,
                                    const std::optional<std::string>& path);

}  // namespace ruvovi::desktop_env
