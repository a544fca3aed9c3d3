#pragma once
// Motion-JPEG frames to packed R, G, B bytes with libjpeg-turbo, which supplies the standard
// Huffman tables that cameras leave out.
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.hpp"

namespace ruvovi::calls {

// Into `rgb`, resized to width x height x 3. A JPEG of another size, a truncated one or a
// malformed one fails.
Result<void> decode_mjpeg(std::span<const std::uint8_t> jpeg, std::uint32_t width,
                          std::uint32_t height, std::vector<std::uint8_t>& rgb);

}  // namespace ruvovi::calls
