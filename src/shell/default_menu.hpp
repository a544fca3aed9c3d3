#pragma once
#include <string>

#include "core/menu_model.hpp"

namespace ruvovi {

// The shell's default application menu: "File", "Edit", "Window" and "Help" with
// their predefined items.
Menu default_menu_model();

}  // namespace ruvovi
