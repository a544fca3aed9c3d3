#include "calls/camera_format.hpp"

#include <tuple>

namespace ruvovi::calls {
namespace {

std::uint64_t distance(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

auto format_key(const CameraFormat& format, FormatTarget target) {
  const bool smaller = format.width < target.width || format.height < target.height;
  return std::tuple(smaller,
                    distance(format.width, target.width) + distance(format.height, target.height),
                    distance(format.frame_rate, target.frame_rate));
}

}  // namespace

std::optional<CameraFormat> choose_camera_format(const std::vector<CameraFormat>& formats,
                                                 FormatTarget target) {
  std::optional<CameraFormat> chosen;
  for (const CameraFormat& format : formats) {
    if (format.format == FrameFormat::Gray) continue;
    if (!chosen || format_key(format, target) < format_key(*chosen, target)) chosen = format;
  }
  return chosen;
}

}  // namespace ruvovi::calls
