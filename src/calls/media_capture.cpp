#include "calls/media_capture.hpp"

#include "calls/camera_capture.hpp"
#include "calls/media_tracks.hpp"
#include "calls/microphone_capture.hpp"

namespace ruvovi::calls {
namespace {

void stop_tracks(NativeCalls& calls, const std::vector<MediaTrackInfo>& infos) {
  for (const MediaTrackInfo& info : infos) stop_media_track(calls, info.id);
}

OrderedJson infos_json(const std::vector<MediaTrackInfo>& infos) {
  OrderedJson list = OrderedJson::array();
  for (const MediaTrackInfo& info : infos) list.push_back(media_track_info_json(info));
  return list;
}

asio::awaitable<Result<Answer>> media_capture(Invocation& invocation) {
  RUVOVI_CO_TRY(calls, invocation.app.states.require<NativeCalls>("NativeCalls"));
  const Args& args = invocation.args;
  RUVOVI_CO_TRY(audio, args.required<bool>("audio"));
  RUVOVI_CO_TRY(video, args.required<bool>("video"));
  RUVOVI_CO_TRY(constraints, args.required<Json>("constraints"));
  CaptureSession session = register_capture_session(*calls);
  std::vector<MediaTrackInfo> infos;
  if (audio) {
    RUVOVI_CO_TRY(microphone, capture_microphone(invocation.app, *calls, session));
    infos.push_back(std::move(microphone));
  }
  if (video) {
    Result<MediaTrackInfo> camera =
        co_await capture_camera(invocation.app, calls->shared_from_this(), session, constraints);
    if (!camera) {
      stop_tracks(*calls, infos);
      co_return fail(std::move(camera.error()));
    }
    infos.push_back(std::move(*camera));
  }
  Result<std::vector<MediaTrackInfo>> finished = finish_camera_capture(std::move(session), infos);
  if (!finished) {
    stop_tracks(*calls, infos);
    co_return fail(std::move(finished.error()));
  }
  co_return Answer(infos_json(*finished));
}

}  // namespace

CommandTable capture_command_rows() {
  CommandTable rows;
  rows.push_back(async_row("native_media_capture", media_capture));
  return rows;
}

}  // namespace ruvovi::calls
