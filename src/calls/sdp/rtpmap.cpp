#include "calls/sdp/rtpmap.hpp"

#include <charconv>

namespace ruvovi::calls {

std::optional<RtpMap> rtpmap_of(std::string_view line) {
  constexpr std::string_view kPrefix = "a=rtpmap:";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  const std::string_view map = line.substr(kPrefix.size());
  int type = 0;
  const auto [end, error] = std::from_chars(map.data(), map.data() + map.size(), type);
  if (error != std::errc{} || end == map.data() || type < 0 || type > 127) return std::nullopt;
  if (end == map.data() + map.size() || *end != ' ') return std::nullopt;
  const std::string_view rest = map.substr(end - map.data() + 1);
  return RtpMap{type, rest.substr(0, rest.find('/'))};
}

}  // namespace ruvovi::calls
