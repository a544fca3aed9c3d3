#pragma once
// webrtcbin takes one STUN server and TURN URIs with their credentials inside; these are the
// URIs an ICE server list becomes. They carry secrets: never log them.
#include <optional>
#include <string>
#include <vector>

#include "calls/rtc/types.hpp"

namespace ruvovi::rtc {

struct IceServerUris {
  std::optional<std::string> stun;  // the first "stun:" URL; later ones are left out
  std::vector<std::string> turn;    // every "turn:"/"turns:" URL, in order
};

IceServerUris ice_server_uris(const std::vector<IceServer>& servers);

}  // namespace ruvovi::rtc
