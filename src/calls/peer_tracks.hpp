#pragma once
// Tracks a peer receives: announced on its channel and registered as media tracks until the
// peer closes.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "calls/local_media_track.hpp"
#include "calls/native_peer.hpp"
#include "core/app.hpp"

namespace ruvovi::calls {

OrderedJson track_event(const MediaTrackInfo& info, const std::optional<std::string>& mid);

// Registers each received track as "<peer id>:<track id>" and sends its "track" event.
void register_track_callback(rtc::PeerConnection& connection, App& app, NativeCalls& calls,
                             std::string peer_id, std::shared_ptr<std::atomic<bool>> closed,
                             std::shared_ptr<RemoteTracks> remote_tracks,
                             std::shared_ptr<PeerEventSink> events);

// Stops every track in `remote_tracks`, which ends empty.
void stop_remote_tracks(NativeCalls& calls, RemoteTracks& remote_tracks);

}  // namespace ruvovi::calls
