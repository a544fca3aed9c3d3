#pragma once
// Runs one installer program to its end, each line it prints sent to the page as
// a "desktop-env-log" line while it runs.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace ruvovi {
class Shell;
}

namespace ruvovi::desktop_env {

// Sends the command line first, then the output of both pipes as it arrives; waits
// for the program with no time limit. Errors: "Impossibile avviare <program>: <text>",
// "Installazione non riuscita (codice <code>).".
Result<void> run_installer(Shell& shell, std::string_view log_name,
                           const std::filesystem::path& program,
                           const std::vector<std::string>& args);

// Sends every line of the pipe, line feed and a carriage return before it removed,
// until the end or the first line that is not valid UTF-8; then closes the pipe.
void forward_installer_output(Shell& shell, std::string_view log_name, UniqueFd pipe);

}  // namespace ruvovi::desktop_env
