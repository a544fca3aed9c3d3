#pragma once
// Packed pixel rows widened by libyuv.
#include <cstdint>
#include <vector>

namespace ruvovi::rtc {

// R, G, B bytes per pixel to R, G, B, A with alpha 255, into `rgba` (resized; its memory is
// kept from frame to frame).
void rgb_to_rgba(const std::uint8_t* rgb, int width, int height, std::vector<std::uint8_t>& rgba);

}  // namespace ruvovi::rtc
