#include "calls/media_tracks.hpp"

#include "calls/media_ended_watcher.hpp"

namespace ruvovi::calls {
namespace {

MediaTrackInfo info_of(const std::string& id, rtc::MediaKind kind) {
  return {id, kind, std::nullopt, std::nullopt};
}

}  // namespace

MediaTrackInfo register_media_track(App& app, NativeCalls& calls, NewMediaTrack added) {
  {
    std::lock_guard lock(calls.tracks_mutex);
    if (auto it = calls.tracks.find(added.id); it != calls.tracks.end()) {
      if (added.audio_holder) added.audio_holder->stop();
      return info_of(added.id, it->second->track->kind());
    }
  }
  auto latest_frame = std::make_shared<LatestFrame>();
  TaskHandle task;
  if (auto video = std::dynamic_pointer_cast<rtc::VideoTrack>(added.track))
    task = start_frame_snapshots(app.runtime, video, latest_frame);
  auto record = std::unique_ptr<LocalMediaTrack>(new LocalMediaTrack{
      added.track, nullptr, added.ended_flag, std::move(task), std::move(latest_frame),
      std::move(added.constraints), std::move(added.audio_holder)});
  const rtc::MediaKind kind = added.track->kind();
  std::unique_ptr<LocalMediaTrack> replaced;
  {
    std::lock_guard lock(calls.tracks_mutex);
    std::unique_ptr<LocalMediaTrack>& slot = calls.tracks[added.id];
    replaced = std::exchange(slot, std::move(record));
    if (replaced) drop_media_track_record(std::move(replaced));
  }
  watch_media_ended(app, calls, added.id, std::move(added.ended_flag));
  return info_of(added.id, kind);
}

void stop_media_track(NativeCalls& calls, const std::string& id) {
  std::unique_ptr<LocalMediaTrack> removed;
  {
    std::lock_guard lock(calls.tracks_mutex);
    auto node = calls.tracks.extract(id);
    if (node) removed = std::move(node.mapped());
  }
  if (removed) drop_media_track_record(std::move(removed));
}

void drop_media_track_record(std::unique_ptr<LocalMediaTrack> record) {
  *record->ended_flag = true;
  record->task.request_cancel();
  record->track->set_enabled(false);
  if (record->audio_holder) record->audio_holder->stop();
}

Result<std::shared_ptr<rtc::MediaTrack>> media_track_of(NativeCalls& calls, const std::string& id) {
  std::lock_guard lock(calls.tracks_mutex);
  auto it = calls.tracks.find(id);
  if (it == calls.tracks.end()) return fail(std::string(kMediaTrackEnded));
  return it->second->track;
}

}  // namespace ruvovi::calls
