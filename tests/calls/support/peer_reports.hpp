#pragma once
// What the wrtc test peer reports receiving (op "media"), waited for.
#include <functional>
#include <optional>
#include <string>

#include "support/jpeg_image.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::testing {

// A received track whose frames or sound are coming: a few so far, the last under 500 ms ago.
bool flowing(const Json& track);
// A received audio track that has been heard for a while at `hertz`.
bool heard_at(const Json& track, int hertz);
// Whether a received audio track that `which` picks, once heard at `hertz`, is heard over the
// next `window_chunks` chunks it plays out (10 ms each): most of them sound, its packets rise
// and it is still at `hertz` at the end. Empty when it is, else what the peer reported.
Result<void> heard_throughout(TestPeer& peer, const std::function<bool(const Json&)>& which,
                              int hertz, int window_chunks = 400);
// Whether a received video track's last frame is of that size and shows the RGB colour it was
// made from on both sides (BT.601 studio range, as captured frames are converted).
std::function<bool(const Json&)> showing(Rgb colour, int width, int height);
// A received video track carrying the test camera's grey-blue at a capture's default size,
// 320 x 180, for a while.
bool shows_test_camera(const Json& track);

// The peer's received tracks now, each with kind, id, streams, mid, count, agoMs, packets and
// (video) width, height, left and right as Y, U, V or (audio) pitch and rms.
Json received_tracks(TestPeer& peer);

// Waits (up to 30 s) until a received track of that kind (and mid, when given) satisfies
// `wanted`.
bool peer_receives(TestPeer& peer, const std::string& kind,
                   const std::function<bool(const Json&)>& wanted,
                   const std::optional<std::string>& mid = std::nullopt);

}  // namespace ruvovi::testing
