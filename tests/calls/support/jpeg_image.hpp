#pragma once
// Decoding snapshots, and the solid frames tests feed.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "calls/rtc/i420_buffer.hpp"
#include "core/json.hpp"

namespace ruvovi::testing {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct DecodedJpeg {
  int width = 0;
  int height = 0;
  bool baseline = false;  // SOF0
  std::vector<std::uint8_t> rgb;
  Rgb centre() const;
  Rgb at(int x, int y) const;
};

std::optional<DecodedJpeg> decode_jpeg(const Bytes& jpeg);
std::shared_ptr<rtc::I420Buffer> solid_frame(int width, int height, Rgb colour);
// Every channel within `tolerance` of the colour's.
bool near(Rgb seen, Rgb wanted, int tolerance = 12);

}  // namespace ruvovi::testing
