#pragma once
// The plugins that need only the Shell interface (the dialog and notification
// plugins), so a headless fake serves their tests. Main thread only.
#include <optional>
#include <string>

#include "core/args.hpp"
#include "core/responder.hpp"
#include "core/shell.hpp"

namespace ruvovi {

// A plugin's answer to a command it implements; nothing for the others ("not found").
using PluginAnswer = std::optional<Result<Json>>;

// Opens a dialog of the window `caller` that settles `responder` when it is answered,
// or fails on its arguments.
std::optional<Result<void>> dialog_plugin(Shell& shell, const std::string& caller,
                                          std::string_view command, const Args& args,
                                          Responder& responder);
PluginAnswer notification_plugin(Shell& shell, std::string_view command, const Args& args);

}  // namespace ruvovi
