#include "support/capture_harness.hpp"

#include "support/eventually.hpp"

namespace ruvovi::testing {

CaptureHarness::~CaptureHarness() {
  calls::reset_native_calls(*calls);
  std::lock_guard no_camera_thread(calls->camera_lock);
}

std::shared_ptr<TestCamera> CaptureHarness::install(CameraScript script,
                                                    std::chrono::milliseconds start_wait,
                                                    std::chrono::milliseconds read_limit) {
  auto camera = TestCamera::make(std::move(script));
  calls->camera.set({camera->opener(), start_wait, read_limit});
  return camera;
}

Result<Json> CaptureHarness::capture(bool audio, bool video, Json constraints) {
  return invoke("native_media_capture",
                {{"audio", audio}, {"video", video}, {"constraints", std::move(constraints)}});
}

Result<Json> CaptureHarness::capture_reset_while_opening(TestCamera& camera, bool audio,
                                                         const std::function<void()>& meanwhile) {
  camera.hold_opens();
  auto pending =
      start("native_media_capture", {{"audio", audio}, {"video", true}, {"constraints", nullptr}});
  const bool opening = eventually([&] { return camera.opens() == 1; });
  if (meanwhile) meanwhile();
  auto reset = invoke("native_calls_reset", {});
  camera.release_opens();
  if (!opening || !reset) return fail("the capture did not reach its camera");
  if (pending.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    return fail("not settled");
  return pending.get();
}

std::size_t CaptureHarness::ended_events(const std::string& id) {
  std::lock_guard lock(shell.mutex);
  return std::size_t(std::ranges::count_if(shell.events, [&](const EmittedEvent& e) {
    return e.target == "*" && e.event == "native-media-ended" && e.payload_json == Json(id).dump();
  }));
}

std::size_t CaptureHarness::registered_tracks() {
  std::lock_guard lock(calls->tracks_mutex);
  return calls->tracks.size();
}

std::size_t CaptureHarness::open_sessions() {
  std::lock_guard lock(calls->captures_mutex);
  return calls->captures.size();
}

std::uint64_t CaptureHarness::recording_users() {
  auto state = calls::get_audio_device_state(*calls);
  if (!state) return 0;
  std::lock_guard lock((*state)->mutex);
  return (*state)->recording_users;
}

}  // namespace ruvovi::testing
