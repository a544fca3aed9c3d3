#pragma once
#include <filesystem>
#include <string>

namespace ruvovi::terminal {

// A terminal shell's PATH: the home folder's ".rovidarari/cli" and ".local/bin"
// (whether or not they exist), then the absolute entries of `base`, each path once.
// Empty and relative entries name the current folder on Linux and are dropped, so
// a project cannot shadow a command. When the list cannot be written (an entry
// holds ":"), `base` unchanged.
std::string terminal_path(const std::filesystem::path& home, const std::string& base);

}  // namespace ruvovi::terminal
