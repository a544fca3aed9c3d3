#include "calls/peer_tracks.hpp"

#include "calls/media_tracks.hpp"

namespace ruvovi::calls {

OrderedJson track_event(const MediaTrackInfo& info, const std::optional<std::string>& mid) {
  OrderedJson event = OrderedJson::object();
  event["type"] = "track";
  event["track"] = media_track_info_json(info);
  event["mid"] = mid ? OrderedJson(*mid) : OrderedJson(nullptr);
  return event;
}

void register_track_callback(rtc::PeerConnection& connection, App& app, NativeCalls& calls,
                             std::string peer_id, std::shared_ptr<std::atomic<bool>> closed,
                             std::shared_ptr<RemoteTracks> remote_tracks,
                             std::shared_ptr<PeerEventSink> events) {
  connection.set_on_track([&app, weak_calls = calls.weak_from_this(), peer_id, closed,
                           remote_tracks, events](const rtc::RemoteTrack& remote) {
    auto calls = weak_calls.lock();
    if (!calls || closed->load()) return;
    const std::string id = peer_id + ":" + remote.track->id();
    {
      std::lock_guard lock(remote_tracks->mutex);
      remote_tracks->mids[id] = remote.mid;
    }
    // The flag is set only when the record is dropped, so the track never reports its end.
    const MediaTrackInfo info =
        register_media_track(app, *calls,
                             {id, remote.track, std::make_shared<std::atomic<bool>>(false),
                              std::make_shared<ConstraintsCell>(kCameraDefaults), std::nullopt});
    // A close that began meanwhile may have stopped the peer's tracks before this one arrived.
    if (closed->load()) return stop_media_track(*calls, id);
    events->send(track_event(info, remote.mid));
  });
}

void stop_remote_tracks(NativeCalls& calls, RemoteTracks& remote_tracks) {
  std::lock_guard lock(remote_tracks.mutex);
  for (const auto& [id, mid] : remote_tracks.mids) stop_media_track(calls, id);
  remote_tracks.mids.clear();
}

}  // namespace ruvovi::calls
