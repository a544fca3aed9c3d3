#pragma once
// An "a=<attribute>:<payload type> <value>" line: the rtpmap and fmtp lines of a section.
#include <optional>
#include <string_view>

namespace ruvovi::calls {

struct PayloadAttribute {
  int payload_type = 0;    // 0 … 127
  std::string_view value;  // after the one space
};

// None for a line that does not start with `prefix` (e.g. "a=fmtp:"), or whose payload type is
// not a number of RTP's 0 … 127 followed by a space.
std::optional<PayloadAttribute> payload_attribute(std::string_view line, std::string_view prefix);

}  // namespace ruvovi::calls
