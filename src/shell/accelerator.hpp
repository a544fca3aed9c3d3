#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ruvovi {

// A menu accelerator ("CmdOrCtrl+N", "Alt+CmdOrCtrl+I", "CmdOrCtrl+,") in GTK's
// accelerator syntax ("<Control>n", "<Alt><Control>i", "<Control>comma"), or
// nothing when it names an unknown modifier or key.
std::optional<std::string> gtk_accelerator_text(std::string_view accelerator);

}  // namespace ruvovi
