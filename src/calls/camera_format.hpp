#pragma once
// Which of a camera's formats a capture opens.
#include <optional>
#include <vector>

#include "platform/camera/camera.hpp"

namespace ruvovi::calls {

struct FormatTarget {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t frame_rate = 0;
};

inline constexpr FormatTarget kCameraTarget{960, 540, 24};

// Not smaller than the target first, then the nearest size, then the nearest rate; the
// earlier on a tie. Gray is never chosen.
std::optional<CameraFormat> choose_camera_format(const std::vector<CameraFormat>& formats,
                                                 FormatTarget target);

}  // namespace ruvovi::calls
