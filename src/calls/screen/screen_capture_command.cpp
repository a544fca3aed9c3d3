#include "calls/screen/screen_capture_command.hpp"

#include "calls/capture_session.hpp"
#include "calls/random_uuid.hpp"
#include "calls/screen/screen_capture_setup.hpp"
#include "calls/screen/screen_capture_thread.hpp"
#include "calls/screen/screen_kind.hpp"

namespace ruvovi::calls {

asio::awaitable<Result<Answer>> native_screen_capture(Invocation& invocation) {
  App& app = invocation.app;
  const Args& args = invocation.args;
  RUVOVI_CO_TRY(calls, app.states.require<NativeCalls>("NativeCalls"));
  RUVOVI_CO_TRY(source_id, args.optional<std::string>("sourceId"));
  RUVOVI_CO_TRY(kind, args.optional<ScreenKind>("kind"));
  RUVOVI_CO_TRY(constraints, args.required<Json>("constraints"));
  CaptureSession session = register_capture_session(*calls);
  if (!source_id || !kind) co_return fail(std::string(kCaptureSourceRequired));
  if (auto running = check_capture_not_aborted(session); !running)
    co_return fail(std::move(running.error()));
  const EndedFlag stop_flag = session.stop_flag();
  auto cell =
      std::make_shared<ConstraintsCell>(parse_media_constraints(constraints, CaptureKind::Screen));
  auto source = std::make_shared<rtc::VideoSource>(true, 1920, 1080);
  const std::string id = random_uuid();
  if (auto factory = get_peer_factory(*calls); !factory) co_return fail(std::move(factory.error()));
  auto track = rtc::VideoTrack::create(id, source);

  auto outcome = StartOutcome::make();
  const ScreenCaptureSetup& setup = screen_capture_setup(app);
  auto body = [inputs =
                   ScreenCaptureInputs{setup.display, *source_id, *kind, stop_flag, cell, source,
                                       StartReporter(outcome, "AbortError")}]() mutable {
    screen_capture_thread(std::move(inputs));
  };
  if (!setup.start_thread(std::move(body))) {
    *stop_flag = true;
    co_return fail(std::string(kCaptureThreadRefused));
  }
  Result<void> started = co_await wait_start_report(outcome, setup.start_limit, "AbortError");
  if (!started) {
    *stop_flag = true;
    co_return fail(std::move(started.error()));
  }
  RUVOVI_CO_TRY(info, finish_screen_capture(app, std::move(session),
                                            {id, std::move(track), stop_flag, cell, std::nullopt}));
  co_return Answer(media_track_info_json(info));
}

}  // namespace ruvovi::calls
