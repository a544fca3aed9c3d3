#pragma once
// webrtcbin 1.22 gives every outbound stream the kind and codec of one sender, and no mid. Each
// stream one of our senders sends is mended from that sender by its ssrc.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "calls/rtc/types.hpp"
#include "calls/rtc/video_frame_meter.hpp"

namespace ruvovi::rtc {

struct SentStream {
  MediaKind kind;
  std::string mid;            // empty until a description names one
  bool active = true;         // false once the sender is stopped
  VideoMeterReading encoded;  // video only: what left the encoder
};

// kind and mid from the sender, codecId the id of the encoding codec object of the same ssrc.
void mend_outbound_streams(nlohmann::json& report,
                           const std::map<std::uint32_t, SentStream>& sent_by_ssrc);

}  // namespace ruvovi::rtc
