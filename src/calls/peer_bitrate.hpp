#pragma once
// A send slot's bitrate cap and degradation preference.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "calls/native_calls.hpp"
#include "calls/rtc/rtp_sender.hpp"
#include "core/result.hpp"

namespace ruvovi::calls {

// "maintain-framerate" and "maintain-resolution" as named, byte for byte; any other text balanced.
rtc::DegradationPreference degradation_from_text(std::string_view text);

// Every encoding capped at `max_bitrate_bps` (0 included), the preference set from `degradation`.
Result<void> cap_sender(rtc::RtpSender& sender, std::uint64_t max_bitrate_bps,
                        std::string_view degradation);

struct BitrateRequest {
  std::string id;
  std::string slot;
  std::uint64_t max_bitrate_bps = 0;
  std::string degradation;
};

// An undeclared slot changes nothing and is no failure.
asio::awaitable<Result<void>> native_peer_bitrate(NativeCalls& calls, BitrateRequest request);

}  // namespace ruvovi::calls
