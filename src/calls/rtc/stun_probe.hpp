#pragma once
// webrtcbin holds one STUN server: of several, the one to give it is the first that answers.
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "calls/rtc/ice_server_uris.hpp"

namespace ruvovi::rtc {

// Sends a binding request to every server at once and gives the position of the first one,
// in list order, whose response came within `limit`; none when none answered.
std::optional<std::size_t> first_answering_stun_server(const std::vector<StunServer>& servers,
                                                       std::chrono::milliseconds limit);

// The "stun-server" URI for webrtcbin: the only server at once, of several the first that
// answers (the first when none does), found on a thread of its own meanwhile.
std::shared_future<std::optional<std::string>> choose_stun_server(std::vector<StunServer> servers);

}  // namespace ruvovi::rtc
