#pragma once
#include <string_view>

namespace ruvovi {

// The ids the tray's own menu handler acts on: "tray-zeziza", "tray-open",
// "tray-quit", and "tray-project:" followed by a project id that is not blank.
bool is_tray_menu_id(std::string_view id);

}  // namespace ruvovi
