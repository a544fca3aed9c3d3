#pragma once
#include "core/shell.hpp"

namespace ruvovi {

// The application icon, drawn here so the executable carries it: Zeziza's round
// face on a transparent square, 64 × 64 pixels.
RgbaImage draw_app_icon();

}  // namespace ruvovi
