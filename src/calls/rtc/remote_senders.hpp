#pragma once
// The media sections of a remote description in which the remote side sends to us.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calls/rtc/types.hpp"

namespace ruvovi::rtc {

struct RemoteSender {
  std::size_t mline = 0;
  std::optional<std::string> mid;       // "a=mid:"
  MediaKind kind = MediaKind::Unknown;  // from the m-line
  std::optional<std::string> track_id;  // "a=msid:<stream> <track>"
};

// Audio and video sections with a port whose direction is sendrecv or sendonly (or unstated).
std::vector<RemoteSender> remote_senders(std::string_view sdp);

}  // namespace ruvovi::rtc
