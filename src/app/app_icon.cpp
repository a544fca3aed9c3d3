#include "app/app_icon.hpp"

#include <algorithm>
#include <cmath>

namespace ruvovi {
namespace {

// How much of the pixel at (x, y) a disc covers, with a one-pixel soft edge.
double coverage(double x, double y, double cx, double cy, double radius) {
  const double distance = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
  return std::clamp(radius - distance + 0.5, 0.0, 1.0);
}

}  // namespace

RgbaImage draw_app_icon(std::uint32_t side) {
  RgbaImage icon{std::vector<std::uint8_t>(std::size_t{side} * side * 4, 0), side, side};
  const double scale = side / 64.0;  // the drawing is laid out on 64 x 64
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      const double face = coverage(x, y, 32 * scale, 33 * scale, 29 * scale);
      const double eyes = std::max(coverage(x, y, 22 * scale, 28 * scale, 5 * scale),
                                   coverage(x, y, 42 * scale, 28 * scale, 5 * scale));
      const double shade = static_cast<double>(y) / side;
      // A warm orange face, lighter at the top; dark eyes.
      const double red = 255 - 30 * shade;
      const double green = 168 - 60 * shade;
      const double blue = 52;
      std::uint8_t* pixel = &icon.pixels[(std::size_t{y} * side + x) * 4];
      pixel[0] = static_cast<std::uint8_t>(red * (1 - eyes) + 40 * eyes);
      pixel[1] = static_cast<std::uint8_t>(green * (1 - eyes) + 28 * eyes);
      pixel[2] = static_cast<std::uint8_t>(blue * (1 - eyes) + 24 * eyes);
      pixel[3] = static_cast<std::uint8_t>(std::lround(255 * face));
    }
  }
  return icon;
}

}  // namespace ruvovi
