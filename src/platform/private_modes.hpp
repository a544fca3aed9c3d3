#pragma once
// Modes that keep a user's files from other users: folders 0700, files 0600. Changing
// the mode of what exists is best effort: on a file system without modes, or for a
// path that is not this user's, it is left as it is for the caller's own open to meet.
#include <filesystem>

#include "core/result.hpp"

namespace ruvovi {

// Creates `folder` and its parents as needed; the folder itself is made 0700.
Result<void> create_private_folder(const std::filesystem::path& folder);

// Makes an existing file 0600; with `create`, an absent one is created empty, 0600.
void make_file_private(const std::filesystem::path& file, bool create);

}  // namespace ruvovi
