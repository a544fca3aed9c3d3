#pragma once
// Camera frames to packed 8-bit R, G, B, by the frame's real length.
#include <cstdint>
#include <vector>

#include "core/result.hpp"
#include "platform/camera/camera.hpp"

namespace ruvovi::calls {

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes
};

// YUYV and NV12 by the BT.601 limited-range integer formulas. A frame too short for its
// size, a YUYV length not a multiple of 4, an NV12 frame of odd size or wrong length, or a
// malformed JPEG fails. `image` keeps its memory from frame to frame.
Result<void> decode_camera_frame(const CameraFrame& frame, RgbImage& image);

}  // namespace ruvovi::calls
