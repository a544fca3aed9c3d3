#include "app/tray_frames.hpp"

#include <algorithm>
#include <cmath>

namespace ruvovi {

std::vector<std::uint8_t> fade_icon_alpha(const std::vector<std::uint8_t>& rgba, float factor) {
  std::vector<std::uint8_t> out(rgba.size() / 4 * 4);
  for (std::size_t at = 0; at < out.size(); at += 4) {
    out[at] = rgba[at];
    out[at + 1] = rgba[at + 1];
    out[at + 2] = rgba[at + 2];
    const float alpha = std::round(static_cast<float>(rgba[at + 3]) * factor);
    out[at + 3] = static_cast<std::uint8_t>(std::clamp(alpha, 0.0f, 255.0f));
  }
  return out;
}

std::vector<RgbaImage> build_tray_pulse_frames(const RgbaImage& icon) {
  std::vector<RgbaImage> frames;
  for (std::size_t k = 0; k < kTrayFrameCount; ++k) {
    const float angle = ((static_cast<float>(k) * 0.125f) * 3.1415927f) * 2.0f;
    const float factor = ((std::cos(angle) * 0.5f) + 0.5f) * 0.6f + 0.4f;
    frames.push_back({fade_icon_alpha(icon.pixels, factor), icon.width, icon.height});
  }
  return frames;
}

}  // namespace ruvovi
