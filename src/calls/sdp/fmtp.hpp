#pragma once
// One "a=fmtp:<payload type> <parameters>" line, read, and one parameter of it.
#include <optional>
#include <string_view>

namespace ruvovi::calls {

struct Fmtp {
  int payload_type = 0;         // 0 … 127
  std::string_view parameters;  // e.g. "profile-level-id=42e01f;packetization-mode=1"
};

// None for any other line, or one whose payload type is not a number of RTP's 0 … 127.
std::optional<Fmtp> fmtp_of(std::string_view line);

// The value of "name=value" among ";"-separated parameters, spaces around each trimmed;
// names compare without case.
std::optional<std::string_view> fmtp_parameter(std::string_view parameters, std::string_view name);

}  // namespace ruvovi::calls
