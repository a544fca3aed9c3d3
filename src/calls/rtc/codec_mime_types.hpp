#pragma once
// webrtcbin 1.22 gives "codec" objects a payload type but no mimeType. The descriptions'
// "a=rtpmap:" lines name it: the local one for encoding codecs, the remote one for decoding.
#include <nlohmann/json.hpp>
#include <string_view>

namespace ruvovi::rtc {

// Each "codec" object whose payload type its description maps takes mimeType kind/encoding,
// for example "video/VP8".
void add_codec_mime_types(nlohmann::json& report, std::string_view local_sdp,
                          std::string_view remote_sdp);

}  // namespace ruvovi::rtc
