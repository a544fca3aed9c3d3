/*
 * Draws sixteen random bytes, overwrites the bits that UUIDs reserve and prints them as
 * hexadecimal pairs.
 */
#include "calls/rtc/random_uuid.hpp"

#include <array>
#include <cstdint>
#include <random>

namespace ruvovi::rtc {

std::string random_uuid() {
  std::random_device device;
  std::array<std::uint8_t, 16> bytes;
  for (std::uint8_t& byte : bytes) byte = std::uint8_t(device());
  // The high digit becomes the version: 0xab turns into 0x4b.
  bytes[6] = std::uint8_t((bytes[6] & 0x0f) | 0x40);
  // The top two bits become the variant, binary 10: 0xff turns into 0xbf.
  bytes[8] = std::uint8_t((bytes[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace ruvovi::rtc
