#pragma once
// The formats a V4L2 capture node lists, as camera formats, with the pixel code of each.
#include <cstdint>
#include <vector>

#include "platform/camera/camera.hpp"

namespace ruvovi {

struct V4l2Format {
  CameraFormat format;
  std::uint32_t pixel_code = 0;
};

// Pixel codes other than the six camera formats are left out.
Result<std::vector<V4l2Format>> list_v4l2_formats(int fd);

}  // namespace ruvovi
