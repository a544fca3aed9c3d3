#pragma once
#include "core/shell.hpp"

namespace ruvovi {

// The application icon, drawn here so the executable carries it: Zeziza's round
// face on a transparent square, `side` × `side` pixels (64 for the windows and tray).
RgbaImage draw_app_icon(std::uint32_t side = 64);

}  // namespace ruvovi
