/*
 * Reads an rtpmap line through payload_attribute and keeps only the encoding.
 */
#include "calls/sdp/rtpmap.hpp"

#include "calls/sdp/payload_attribute.hpp"

namespace ruvovi::calls {

std::optional<RtpMap> rtpmap_of(std::string_view line) {
  const auto map = payload_attribute(line, "a=rtpmap:");
  if (!map) return std::nullopt;
  // With no slash, find gives npos and substr keeps the whole value.
  return RtpMap{map->payload_type, map->value.substr(0, map->value.find('/'))};
}

}  // namespace ruvovi::calls
