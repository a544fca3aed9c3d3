#pragma once
#include <cstdint>
#include <functional>

#include "core/json.hpp"
#include "core/result.hpp"

namespace ruvovi::calls {

// Fills `rows` rows of packed R, G, B bytes from `first_row` (always even) on.
using RgbRows = std::function<void(int first_row, int rows, std::uint8_t* rgb)>;

// A baseline JFIF of quality 85, its RGB rows asked for a few at a time.
Result<Bytes> encode_rgb_jpeg(int width, int height, const RgbRows& rgb_rows);

}  // namespace ruvovi::calls
