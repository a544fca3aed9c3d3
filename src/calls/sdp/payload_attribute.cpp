/*
 * Reads the payload type and the text after it from one attribute line; the value is a view into
 * that line.
 */
#include "calls/sdp/payload_attribute.hpp"

#include <charconv>

namespace ruvovi::calls {

std::optional<PayloadAttribute> payload_attribute(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = line.substr(prefix.size());
  int type = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), type);
  if (error != std::errc{} || end == rest.data() || type < 0 || type > 127) return std::nullopt;
  // A space must end the number: "a=fmtp:96 x" yields 96 and "x", while "96x" or a bare "96"
  // yields none.
  if (end == rest.data() + rest.size() || *end != ' ') return std::nullopt;
  return PayloadAttribute{type, rest.substr(end - rest.data() + 1)};
}

}  // namespace ruvovi::calls
