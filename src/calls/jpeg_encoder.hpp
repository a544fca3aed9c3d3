#pragma once
#include <cstdint>
#include <span>

#include "core/json.hpp"
#include "core/result.hpp"

namespace ruvovi::calls {

// A baseline JFIF of quality 85 from packed R, G, B bytes.
Result<Bytes> encode_rgb_jpeg(std::span<const std::uint8_t> rgb, int width, int height);

}  // namespace ruvovi::calls
