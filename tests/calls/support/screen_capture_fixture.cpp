#include "support/screen_capture_fixture.hpp"

#include "calls/media_tracks.hpp"
#include "support/eventually.hpp"
#include "support/synthetic_track.hpp"

namespace ruvovi::testing {

FrameLog::FrameLog(CommandHarness& harness, const std::string& track_id) {
  auto track = calls::media_track_of(*harness.calls, track_id);
  if (track) track_ = std::dynamic_pointer_cast<rtc::VideoTrack>(*track);
  if (track_) track_->add_sink(this);
}

FrameLog::~FrameLog() {
  if (track_) track_->remove_sink(this);
}

void FrameLog::on_frame(const rtc::VideoFrame& frame) {
  std::lock_guard lock(mutex_);
  frames_.push_back({frame.buffer->width(), frame.buffer->height(), frame.timestamp_us});
}

std::vector<FrameLog::Seen> FrameLog::frames() {
  std::lock_guard lock(mutex_);
  return frames_;
}

std::size_t FrameLog::count() {
  std::lock_guard lock(mutex_);
  return frames_.size();
}

ScreenCaptureTest::ScreenCaptureTest() {
  setup->start_thread = [started = threads_started,
                         running = threads_running](std::move_only_function<void()> body) {
    ++*started;
    ++*running;
    const bool ran = calls::start_detached_thread([running, body = std::move(body)]() mutable {
      body();
      --*running;
    });
    if (!ran) --*running;
    return ran;
  };
  harness.states.manage(setup);
}

void ScreenCaptureTest::TearDown() {
  EXPECT_TRUE(harness.invoke("native_calls_reset", {}));
  EXPECT_TRUE(threads_ended());
}

bool ScreenCaptureTest::threads_ended() {
  return eventually([&] { return *threads_running == 0; });
}

void ScreenCaptureTest::start_desktop(int width, int height, std::vector<std::string> server_args) {
  client.reset();
  server = std::make_unique<TestXServer>(width, height, std::move(server_args));
  ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
  client = std::make_unique<TestXClient>(server->display());
  client->move_pointer(width - 1, height - 1);
  setup->display = server->display();
}

Result<Json> ScreenCaptureTest::capture(const std::string& source_id, Json kind, Json constraints) {
  return harness.invoke("native_screen_capture", {{"sourceId", source_id},
                                                  {"kind", std::move(kind)},
                                                  {"constraints", std::move(constraints)}});
}

Result<Json> ScreenCaptureTest::capture(xcb_window_t window, Json constraints) {
  return capture(std::to_string(window), "window", std::move(constraints));
}

std::string ScreenCaptureTest::track_of(const Result<Json>& answer) {
  if (!answer) {
    ADD_FAILURE() << answer.error();
    return {};
  }
  return (*answer)["id"].get<std::string>();
}

std::optional<DecodedJpeg> ScreenCaptureTest::snapshot_when(
    const std::string& track_id, const std::function<bool(const DecodedJpeg&)>& wanted) {
  std::optional<DecodedJpeg> seen;
  eventually([&] {
    seen = decode_jpeg(media_frame(harness, track_id));
    return seen && wanted(*seen);
  });
  if (seen && !wanted(*seen)) return std::nullopt;
  return seen;
}

std::size_t ScreenCaptureTest::ended_events(const std::string& track_id) {
  std::lock_guard lock(harness.shell.mutex);
  return std::ranges::count_if(harness.shell.events, [&](const EmittedEvent& e) {
    return e.event == "native-media-ended" && e.payload_json == Json(track_id).dump();
  });
}

}  // namespace ruvovi::testing
