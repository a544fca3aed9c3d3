#pragma once
#include <string_view>

namespace ruvovi {
class Shell;
}

namespace ruvovi::desktop_env {

// The one sender of "desktop-env-log": {line, tool} to every webview, the line
// trimmed; a line with nothing left is not sent. Never fails.
void emit_desktop_env_log(Shell& shell, std::string_view tool, std::string_view line);

}  // namespace ruvovi::desktop_env
