#include "calls/rtc/encoder_rate.hpp"

#include <algorithm>

namespace ruvovi::rtc {
namespace {

constexpr std::uint64_t kVpxMax = 2147483647;
constexpr std::uint64_t kOpenH264Max = 4294967295;
constexpr std::uint64_t kOpusMin = 4000;
constexpr std::uint64_t kOpusMax = 650000;

std::uint64_t default_video_ceiling_bps(int width, int height) {
  const long long pixels = static_cast<long long>(std::max(width, 0)) * std::max(height, 0);
  if (pixels <= 320 * 240) return 600'000;
  if (pixels <= 640 * 480) return 1'700'000;
  if (pixels <= 960 * 540) return 2'000'000;
  return 2'500'000;
}

}  // namespace

EncoderRate encoder_rate(EncoderKind kind, std::uint64_t max_bitrate_bps, int width, int height) {
  if (kind == EncoderKind::Opus) {
    if (max_bitrate_bps == 0) return {"bitrate", std::nullopt};
    return {"bitrate", std::clamp(max_bitrate_bps, kOpusMin, kOpusMax)};
  }
  const std::uint64_t rate =
      max_bitrate_bps == 0 ? default_video_ceiling_bps(width, height) : max_bitrate_bps;
  if (kind == EncoderKind::H264) return {"bitrate", std::min(rate, kOpenH264Max)};
  return {"target-bitrate", std::min(rate, kVpxMax)};
}

}  // namespace ruvovi::rtc
