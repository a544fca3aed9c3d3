#include "calls/frame_size.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ruvovi::calls {
namespace {

std::uint32_t scaled_side(std::uint32_t side, double scale) {
  const double target =
      std::clamp(std::floor(side * scale), 0.0, double(std::numeric_limits<std::uint32_t>::max()));
  auto result = static_cast<std::uint32_t>(target);
  if (result < 3) result = 2;
  return result & ~1u;
}

}  // namespace

FrameSize fit_within(FrameSize frame, FrameSize limits) {
  const double scale = std::min({double(limits.width) / std::max(frame.width, 1u),
                                 double(limits.height) / std::max(frame.height, 1u), 1.0});
  return {scaled_side(frame.width, scale), scaled_side(frame.height, scale)};
}

}  // namespace ruvovi::calls
