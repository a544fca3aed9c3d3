#pragma once
// The mascot window "desktop-avatar" at the bottom-right of the primary work area.
#include <utility>

#include "core/app.hpp"

namespace ruvovi {

WindowSpec zeziza_window_spec();

// The window's physical position on a work area: 16 logical pixels in from its
// right and bottom edges, rounded halves away from zero, saturated to 32 bits.
std::pair<int, int> zeziza_position(const Monitor& monitor);

// Registers ZezizaState, builds the window and places it.
Result<void> create_zeziza_window(App& app);

}  // namespace ruvovi
