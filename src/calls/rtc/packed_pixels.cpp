#include "calls/rtc/packed_pixels.hpp"

#include <libyuv/convert_argb.h>

namespace ruvovi::rtc {

void rgb_to_rgba(const std::uint8_t* rgb, int width, int height, std::vector<std::uint8_t>& rgba) {
  rgba.resize(std::size_t(width) * height * 4);
  // libyuv's "RGB24" and "ARGB" name little-endian words: bytes 0 to 2 keep their order.
  libyuv::RGB24ToARGB(rgb, width * 3, rgba.data(), width * 4, width, height);
}

}  // namespace ruvovi::rtc
