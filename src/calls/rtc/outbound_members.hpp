#pragma once
// webrtcbin 1.22 names no encoder for its outbound streams and does not say whether they are
// still sent. Ours encode video with libvpx (VP8, VP9) or OpenH264 and never limit quality.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>

#include "calls/rtc/stats_outbound.hpp"

namespace ruvovi::rtc {

// Each "outbound-rtp" object takes encoderImplementation ("libvpx" when its codec object names
// VP8 or VP9, "OpenH264" for H.264, else ""), qualityLimitationReason "none" and active (one of our
// senders sends its ssrc and is not stopped); a video one of our senders also takes framesEncoded,
// framesPerSecond, frameWidth and frameHeight from its encoder. Runs after codec mime types
// are in.
void add_outbound_members(nlohmann::json& report,
                          const std::map<std::uint32_t, SentStream>& sent_by_ssrc);

}  // namespace ruvovi::rtc
