#pragma once
// A sender's RTP parameters as WebRTC's GetParameters and SetParameters exchange them.
// webrtcbin keeps none of them, so this layer holds them.
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "core/result.hpp"

namespace ruvovi::rtc {

enum class DegradationPreference { Balanced, MaintainFramerate, MaintainResolution };

struct RtpEncodingParameters {
  std::optional<std::uint64_t> max_bitrate_bps;  // none: no cap set yet
  bool operator==(const RtpEncodingParameters&) const = default;
};

struct RtpParameters {
  std::vector<RtpEncodingParameters> encodings;
  DegradationPreference degradation = DegradationPreference::Balanced;
  bool operator==(const RtpParameters&) const = default;
};

// What SetParameters last wrote; it may change values, never the number of encodings.
class SenderParameters {
 public:
  explicit SenderParameters(std::size_t encodings) { current_.encodings.resize(encodings); }

  RtpParameters get() const;
  Result<void> set(const RtpParameters& parameters);

 private:
  mutable std::mutex mutex_;
  RtpParameters current_;
};

}  // namespace ruvovi::rtc
