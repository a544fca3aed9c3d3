#pragma once
// A track the remote side sends us, announced when a remote description makes us receive it.
#include <memory>
#include <optional>
#include <string>

#include "calls/rtc/media_track.hpp"

namespace ruvovi::rtc {

struct RemoteTrack {
  std::shared_ptr<MediaTrack> track;  // an AudioTrack or a VideoTrack
  std::optional<std::string> mid;
};

}  // namespace ruvovi::rtc
