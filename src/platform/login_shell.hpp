#pragma once
#include <filesystem>

namespace ruvovi {

// The user's login shell from the password database, "/bin/sh" when it names none.
std::filesystem::path login_shell();

}  // namespace ruvovi
