#pragma once
// webrtcbin 1.22 names no encoder for its outbound streams. Ours encode video with libvpx
// (VP8) and never limit quality.
#include <nlohmann/json.hpp>

namespace ruvovi::rtc {

// Each "outbound-rtp" object takes encoderImplementation ("libvpx" when its codec object names
// VP8 or VP9, else "") and qualityLimitationReason "none". Runs after codec mime types are in.
void add_outbound_encoder_members(nlohmann::json& report);

}  // namespace ruvovi::rtc
