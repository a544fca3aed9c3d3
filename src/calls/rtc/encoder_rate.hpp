#pragma once
// How a sender's maximum bitrate becomes its encoder's target rate.
#include <cstdint>
#include <optional>
#include <string_view>

namespace ruvovi::rtc {

enum class EncoderKind { Vp8, Vp9, H264, Opus };

struct EncoderRate {
  std::string_view property;  // of vp8enc, vp9enc, openh264enc or opusenc
  // In the property's unit (bits per second for all four); none: the element's own default.
  std::optional<std::uint64_t> value;
  bool operator==(const EncoderRate&) const = default;
};

// A cap of 0 means none: video gets the default ceiling for its frame size, Opus its default.
EncoderRate encoder_rate(EncoderKind kind, std::uint64_t max_bitrate_bps, int width, int height);

}  // namespace ruvovi::rtc
