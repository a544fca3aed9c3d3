#pragma once
// The tray's busy pulse: eight fades of the application icon, computed once.
#include <cstdint>
#include <vector>

#include "core/shell.hpp"

namespace ruvovi {

inline constexpr std::size_t kTrayFrameCount = 8;

// R, G and B kept, A scaled by `factor` (halves away from zero, clamped to 0..255);
// trailing bytes that make no whole pixel are dropped.
std::vector<std::uint8_t> fade_icon_alpha(const std::vector<std::uint8_t>& rgba, float factor);

// Frame k fades the icon by ((cos(k/8 · 2π) · 0.5) + 0.5) · 0.6 + 0.4: 1.0 down to 0.4 and back.
std::vector<RgbaImage> build_tray_pulse_frames(const RgbaImage& icon);

}  // namespace ruvovi
