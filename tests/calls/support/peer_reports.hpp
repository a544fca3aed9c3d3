#pragma once
// What the wrtc test peer reports receiving (op "media"), waited for.
#include <functional>
#include <optional>
#include <string>

#include "support/test_peer.hpp"

namespace ruvovi::testing {

// The peer's received tracks now, each with kind, id, streams, mid, count, agoMs, packets and
// (video) width, height, left and right as Y, U, V or (audio) pitch and rms.
Json received_tracks(TestPeer& peer);

// Waits (up to 30 s) until a received track of that kind (and mid, when given) satisfies
// `wanted`.
bool peer_receives(TestPeer& peer, const std::string& kind,
                   const std::function<bool(const Json&)>& wanted,
                   const std::optional<std::string>& mid = std::nullopt);

}  // namespace ruvovi::testing
