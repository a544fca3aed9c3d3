#pragma once
// Making a peer connection on its own pipeline (rtc/ only; the factory calls it).
#include <memory>

#include "calls/rtc/peer_connection.hpp"

namespace ruvovi::rtc {

class PlayoutMixer;

// Received audio joins `playout`.
Result<std::shared_ptr<PeerConnection>> make_peer_connection(const Configuration& configuration,
                                                             std::shared_ptr<PlayoutMixer> playout);

}  // namespace ruvovi::rtc
