#pragma once
// The shell's plugin table: one file per plugin. A plugin answers the commands it
// implements and gives nothing for the others ("not found"). Main thread only.
#include <optional>

#include "core/request.hpp"
#include "shell/interface_plugins.hpp"
#include "shell/shell_core.hpp"

namespace ruvovi {

// Settles a "plugin:<plugin>|<command>" request; false: no plugin implements it.
bool invoke_plugin(ShellCore& core, AppWindow& caller, Request& request);

PluginAnswer window_plugin(ShellCore& core, AppWindow& caller, std::string_view command,
                           const Args& args);
PluginAnswer webview_plugin(ShellCore& core, AppWindow& caller, std::string_view command,
                            const Args& args);

// The window named by `label`, by default the caller; "window not found" otherwise.
Result<AppWindow*> target_window(ShellCore& core, AppWindow& caller, const Args& args);

}  // namespace ruvovi
