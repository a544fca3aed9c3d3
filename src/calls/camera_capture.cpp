#include "calls/camera_capture.hpp"

#include "calls/camera_capture_thread.hpp"
#include "calls/media_tracks.hpp"
#include "calls/random_uuid.hpp"

namespace ruvovi::calls {
namespace {

struct PreparedCamera {
  std::string id;
  std::shared_ptr<ConstraintsCell> constraints;
  std::shared_ptr<rtc::VideoSource> source;
  std::shared_ptr<rtc::VideoTrack> track;
};

Result<PreparedCamera> prepare_camera(NativeCalls& calls, const Json& constraints) {
  const MediaConstraints parsed = parse_media_constraints(constraints, CaptureKind::Camera);
  auto source = std::make_shared<rtc::VideoSource>(false, int(parsed.width), int(parsed.height));
  std::string id = random_uuid();
  if (auto factory = get_peer_factory(calls); !factory) return fail(std::move(factory.error()));
  auto track = rtc::VideoTrack::create(id, source);
  return PreparedCamera{std::move(id), std::make_shared<ConstraintsCell>(parsed), std::move(source),
                        std::move(track)};
}

Result<MediaTrackInfo> register_started(App& app, NativeCalls& calls, const CaptureSession& session,
                                        PreparedCamera prepared) {
  std::lock_guard lock(calls.captures_mutex);
  if (auto going = check_capture_not_aborted(session); !going)
    return fail(std::move(going.error()));
  return register_media_track(app, calls,
                              {prepared.id, std::move(prepared.track), session.stop_flag(),
                               std::move(prepared.constraints), std::nullopt});
}

}  // namespace

asio::awaitable<Result<MediaTrackInfo>> capture_camera(App& app, std::shared_ptr<NativeCalls> calls,
                                                       const CaptureSession& session,
                                                       const Json& constraints) {
  if (auto going = check_capture_not_aborted(session); !going)
    co_return fail(std::move(going.error()));
  RUVOVI_CO_TRY(prepared, prepare_camera(*calls, constraints));
  const auto wait = calls->camera.get().start_wait;
  auto outcome = StartOutcome::make();
  CameraCapture capture{calls, session.stop_flag(), prepared.constraints, prepared.source,
                        StartReporter(outcome, std::string(kCameraTimedOut))};
  if (!spawn_camera_thread(std::move(capture))) {
    *session.stop_flag() = true;
    co_return fail("NotReadableError: camera thread could not start");
  }
  Result<void> started = co_await wait_start_report(outcome, wait, std::string(kCameraTimedOut));
  if (!started) {
    *session.stop_flag() = true;
    co_return fail(std::move(started.error()));
  }
  Result<MediaTrackInfo> registered = register_started(app, *calls, session, std::move(prepared));
  co_return registered;
}

}  // namespace ruvovi::calls
