#pragma once
// Packed pixel rows widened by libyuv.
#include <cstdint>
#include <vector>

namespace ruvovi::rtc {

// R, G, B bytes per pixel to R, G, B, A with alpha 255.
std::vector<std::uint8_t> rgb_to_rgba(const std::uint8_t* rgb, int width, int height);

}  // namespace ruvovi::rtc
