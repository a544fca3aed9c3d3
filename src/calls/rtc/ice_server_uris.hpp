#pragma once
// webrtcbin takes one STUN server and TURN URIs with their credentials inside; these are the
// URIs an ICE server list becomes. They carry secrets: never log them.
#include <string>
#include <vector>

#include "calls/rtc/types.hpp"

namespace ruvovi::rtc {

struct StunServer {
  std::string host;  // a name or an address, IPv6 without its brackets
  std::string port;
};

struct IceServerUris {
  // Every "stun:" and "stuns:" URL, in order. webrtcbin has no STUN over TLS, so a "stuns:"
  // server is asked over UDP at its address, as browsers do.
  std::vector<StunServer> stun;
  std::vector<std::string> turn;  // every "turn:"/"turns:" URL, in order
};

IceServerUris ice_server_uris(const std::vector<IceServer>& servers);

// The form webrtcbin's "stun-server" takes.
std::string stun_server_uri(const StunServer& server);

}  // namespace ruvovi::rtc
