#pragma once
#include <filesystem>

#include "platform/environment.hpp"

namespace ruvovi {

// The user's home folder: HOME when set to valid text, else USERPROFILE, else ".".
std::filesystem::path home_dir(const Environment& environment = Environment::process());

}  // namespace ruvovi
