#include "calls/media_commands.hpp"

#include <type_traits>

#include "calls/media_tracks.hpp"

namespace ruvovi::calls {
namespace {

struct TrackCall {
  NativeCalls* calls;
  std::string id;
};

Result<TrackCall> track_call(Invocation& invocation) {
  RUVOVI_TRY(calls, invocation.app.states.require<NativeCalls>("NativeCalls"));
  RUVOVI_TRY(id, invocation.args.required<std::string>("id"));
  return TrackCall{calls, std::move(id)};
}

// Runs `use` on the record under the tracks lock, or fails with "media-track-ended".
template <class Use>
auto with_record(const TrackCall& call, Use use)
    -> Result<std::invoke_result_t<Use&, LocalMediaTrack&>> {
  std::lock_guard lock(call.calls->tracks_mutex);
  auto it = call.calls->tracks.find(call.id);
  if (it == call.calls->tracks.end()) return fail(std::string(kMediaTrackEnded));
  return use(*it->second);
}

Result<Answer> media_stop(Invocation& invocation) {
  RUVOVI_TRY(call, track_call(invocation));
  stop_media_track(*call.calls, call.id);
  return Json(nullptr);
}

Result<Answer> media_enabled(Invocation& invocation) {
  RUVOVI_TRY(call, track_call(invocation));
  RUVOVI_TRY(enabled, invocation.args.required<bool>("enabled"));
  RUVOVI_TRY(track, media_track_of(*call.calls, call.id));
  if (!track->set_enabled(enabled)) return fail(std::string(kMediaTrackEnded));
  return Json(nullptr);
}

Result<Answer> media_frame(Invocation& invocation) {
  RUVOVI_TRY(call, track_call(invocation));
  return map_value(with_record(call,
                               [](LocalMediaTrack& record) {
                                 std::lock_guard lock(record.latest_frame->mutex);
                                 return record.latest_frame->jpeg;
                               }),
                   [](Bytes jpeg) { return Answer(std::move(jpeg)); });
}

Result<Answer> media_constraints(Invocation& invocation) {
  RUVOVI_TRY(call, track_call(invocation));
  RUVOVI_TRY(constraints, invocation.args.required<Json>("constraints"));
  return map_value(with_record(call,
                               [&](LocalMediaTrack& record) {
                                 std::lock_guard lock(record.constraints->mutex);
                                 record.constraints->value = merge_media_constraints(
                                     constraints, record.constraints->value);
                                 return true;
                               }),
                   [](bool) { return Answer(Json(nullptr)); });
}

}  // namespace

CommandTable media_command_rows() {
  CommandTable rows;
  rows.push_back(sync_row("native_media_stop", media_stop));
  rows.push_back(sync_row("native_media_enabled", media_enabled));
  rows.push_back(sync_row("native_media_frame", media_frame));
  rows.push_back(sync_row("native_media_constraints", media_constraints));
  return rows;
}

}  // namespace ruvovi::calls
