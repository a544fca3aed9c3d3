#pragma once
#include <cstdint>

namespace ruvovi::calls {

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

// Fits within the limits keeping the aspect, never enlarging; each side at least 2 and even.
FrameSize fit_within(FrameSize frame, FrameSize limits);

}  // namespace ruvovi::calls
