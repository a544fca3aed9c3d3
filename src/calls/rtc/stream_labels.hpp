#pragma once
// webrtcbin 1.22 gives every RTP stream of a bundled transport the codec, and so the kind, of
// the transport's first section, and no mid. The descriptions' "a=ssrc:" lines say which
// section each stream belongs to.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace ruvovi::rtc {

// Each "inbound-rtp" object whose ssrc the remote description lists, and each "outbound-rtp"
// object whose ssrc the local one lists, takes that section's kind and mid.
void label_streams(nlohmann::json& report, std::string_view local_sdp, std::string_view remote_sdp);

}  // namespace ruvovi::rtc
