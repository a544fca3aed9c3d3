#pragma once
// One "a=rtpmap:<payload type> <encoding>/<clock rate>[/<channels>]" line, read.
#include <optional>
#include <string_view>

namespace ruvovi::calls {

struct RtpMap {
  int payload_type = 0;       // 0 … 127
  std::string_view encoding;  // as written, e.g. "VP8" or "opus"
};

// None for any other line, or one whose payload type is not a number of RTP's 0 … 127.
std::optional<RtpMap> rtpmap_of(std::string_view line);

}  // namespace ruvovi::calls
