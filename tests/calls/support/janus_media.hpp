#pragma once
// Media for the Janus calls: our test pattern and tone sent from a peer's two slots, and what a
// receiving peer makes of them.
#include <functional>
#include <map>
#include <memory>

#include "support/command_harness.hpp"
#include "support/jpeg_image.hpp"
#include "support/synthetic_media.hpp"

namespace ruvovi::testing {

// The pattern ("<peer>-camera") in slot "camera" and the tone ("<peer>-mic") in slot "mic".
struct SentMedia {
  std::unique_ptr<SyntheticFeed> pattern;
  std::unique_ptr<SyntheticFeed> tone;
};
SentMedia send_media(CommandHarness& harness, const std::string& peer, bool send_only);

// The "track" events on the channel by their track's kind, once there is one of each kind.
std::optional<std::map<std::string, Json>> received_tracks(CommandHarness& harness,
                                                           std::uint64_t channel);

// Red on the left, blue on the right, as the pattern has them.
bool shows_pattern(const DecodedJpeg& jpeg);
// Reads snapshots of the track for up to a minute until one satisfies `wanted`.
bool snapshot_becomes(CommandHarness& harness, const std::string& track,
                      const std::function<bool(const DecodedJpeg&)>& wanted);

}  // namespace ruvovi::testing
