#pragma once
// What the test peer's sinks report about the tracks it receives, and the colours they show.
#include <functional>
#include <string>

#include "support/jpeg_image.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::testing {

// The peer's report of every track it receives.
Json peer_media(TestPeer& peer);
// Waits until the peer reports a track of that kind satisfying `wanted`.
bool peer_sees(TestPeer& peer, const std::string& kind,
               const std::function<bool(const Json&)>& wanted);
// Whether a track's last frame at the peer is of that size and shows the RGB colour it was
// captured from on both sides (BT.601 studio range, as captured frames are converted).
std::function<bool(const Json&)> showing(Rgb colour, int width, int height);

}  // namespace ruvovi::testing
