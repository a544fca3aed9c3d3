#pragma once
// A disabled track that nothing feeds: a slot can be negotiated, or muted, before it has media.
#include <memory>
#include <string_view>

#include "calls/rtc/media_track.hpp"
#include "calls/rtc/peer_connection_factory.hpp"
#include "core/result.hpp"

namespace ruvovi::calls {

// Kind "audio" (48 kHz mono) or "video" (320 x 240), else "invalid-media-kind". Its id is a
// fresh random UUID; it is not registered among the media tracks.
Result<std::shared_ptr<rtc::MediaTrack>> create_placeholder_track(
    rtc::PeerConnectionFactory& factory, std::string_view kind);

}  // namespace ruvovi::calls
