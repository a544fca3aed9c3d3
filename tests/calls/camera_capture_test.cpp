// native_media_capture with a scripted camera: the format opened, the frames delivered and
// paced, each way a running capture ends, each way a start fails, two captures at once, a
// reset during the start, the arguments, and many captures with threads and descriptors
// read back.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "engine/support/proc_files.hpp"
#include "platform/camera/v4l2_camera.hpp"
#include "support/capture_harness.hpp"
#include "support/eventually.hpp"
#include "support/jpeg_image.hpp"
#include "support/network_namespace.hpp"
#include "support/synthetic_track.hpp"
#include "support/temp_folder.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::CameraScript;
using testing::CameraStep;
using testing::eventually;
using F = FrameFormat;

// GoogleTest builds a new fixture for each TEST_F, so a test starts with its own harness and sees
// no tracks, sessions or events of another. A test installs a scripted camera first, then captures
// through the harness and reads both sides: what the commands answer and what the camera recorded.
class CameraCapture : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so nothing is captured outside the
  // test's network namespace.
  void SetUp() override { ASSERT_TRUE(testing::in_test_network_namespace()); }

  // The id of the one camera track a capture answered.
  std::string captured_video(Json constraints = nullptr) {
    auto answer = harness.capture(false, true, std::move(constraints));
    if (!answer) {
      // ASSERT macros need a void function, so a refused capture is recorded here and the caller
      // goes on with an empty id.
      ADD_FAILURE() << answer.error();
      return {};
    }
    EXPECT_EQ(answer->size(), 1u);
    const Json& info = (*answer)[0];
    EXPECT_EQ(info["kind"], "video");
    // The answer carries no size, so tests learn the delivered size from a decoded snapshot.
    EXPECT_TRUE(info["width"].is_null() && info["height"].is_null());
    return info["id"].get<std::string>();
  }

  std::optional<testing::DecodedJpeg> snapshot_of_size(const std::string& id, int width,
                                                       int height) {
    std::optional<testing::DecodedJpeg> seen;
    // Polls because a frame may not have arrived yet or may not have the wanted size. Each poll
    // replaces seen, so the caller gets the result of the last one.
    eventually([&] {
      seen = testing::decode_jpeg(testing::media_frame(harness, id));
      return seen && seen->width == width && seen->height == height;
    });
    return seen;
  }

  // The capture is over: its track, its session and its camera are gone.
  void expect_nothing_left(const std::shared_ptr<testing::TestCamera>& camera) {
    // The order matters: tracks are polled because a capture can end on its own thread, and the
    // sessions are read once the tracks are gone. The camera may be given back a little later, so
    // it has its own wait before streaming() is checked.
    EXPECT_TRUE(eventually([&] { return harness.registered_tracks() == 0; }));
    EXPECT_EQ(harness.open_sessions(), 0u);
    EXPECT_TRUE(eventually([&] { return camera->cameras_alive() == 0; }));
    EXPECT_FALSE(camera->streaming());
  }

  testing::CaptureHarness harness;
};

TEST_F(CameraCapture, OpensTheLargerFormatAndDeliversReducedPacedFrames) {
  auto camera = harness.install(testing::two_size_camera());
  const std::string id = captured_video();
  ASSERT_EQ(id.size(), 36u);
  // A UUID in text form has 36 characters, and index 14 holds its version digit, here 4 for a
  // random one.
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(camera->requested(), (CameraFormat{1280, 720, 30, F::Mjpeg}));
  auto snapshot = snapshot_of_size(id, 320, 180);
  ASSERT_TRUE(snapshot) << "no 320 x 180 snapshot";
  EXPECT_TRUE(testing::near(snapshot->centre(), {40, 90, 200}));

  ASSERT_EQ(
      harness.invoke("native_media_constraints", {{"id", id}, {"constraints", {{"frameRate", 5}}}}),
      Json(nullptr));
  // The read after the latest one may still follow the old pace, so one is skipped. With 10 reads
  // so far, from is 11, and the wait needs 17 entries so that index from + 5, which is 16, exists.
  const std::size_t from = camera->read_times().size() + 1;  // the next pass is paced at 5
  ASSERT_TRUE(eventually([&] { return camera->read_times().size() >= from + 6; }, 60s));
  const auto reads = camera->read_times();
  // Each pass starts at least 200 ms after the one before; a read follows its start at once.
  EXPECT_GE(reads[from + 5] - reads[from], 5 * 200ms * 9 / 10);

  ASSERT_EQ(harness.invoke("native_media_stop", {{"id", id}}), Json(nullptr));
  expect_nothing_left(camera);
  // An end the caller asked for is not announced; the ended event belongs to captures that end by
  // themselves.
  EXPECT_EQ(harness.ended_events(id), 0u);
}

struct EndCase {
  const char* name;
  FrameFormat format;
  // Runs once the camera has delivered a read, and must make the running capture end.
  std::function<void(testing::TestCamera&)> act;
};

TEST_F(CameraCapture, ARunningCaptureEndsWithExactlyOneEvent) {
  const CameraFormat hd{1280, 720, 30, F::Mjpeg};
  auto truncated = testing::solid_frame_bytes(hd, 1, 2, 3);
  truncated.resize(truncated.size() / 2);
  // This picture is 16384 x 16 while the camera was opened at 1280 x 720, so the data disagrees
  // with the format it arrives under.
  const auto oversized = testing::solid_frame_bytes({16384, 16, 30, F::Mjpeg}, 1, 2, 3);
  auto sending = [](std::vector<std::uint8_t> bytes) {
    // The inner lambda holds its own copy of the bytes, so it stays valid after sending() returns
    // and while the case table lives.
    return [bytes](testing::TestCamera& camera) { camera.send(bytes); };
  };
  // A full 1280 x 720 YUYV frame has 1843200 bytes; two more make a length that is no multiple of
  // 4. NV12 needs 1382400 bytes, and the 921600 sent cover the luma plane alone.
  const std::vector<EndCase> cases = {
      {"unplugged", F::Mjpeg, [](testing::TestCamera& c) { c.unplug(); }},
      {"stalled", F::Mjpeg, [](testing::TestCamera& c) { c.stall(); }},
      {"truncated MJPEG", F::Mjpeg, sending(truncated)},
      {"JPEG sized to break the decoder", F::Mjpeg, sending(oversized)},
      {"YUYV of an odd length", F::Yuyv,
       sending(std::vector<std::uint8_t>(1280 * 720 * 2 + 2, 16))},
      {"NV12 cut short", F::Nv12, sending(std::vector<std::uint8_t>(1280 * 720, 16))},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto camera = harness.install(testing::two_size_camera(c.format), 60s, 100ms);
    const std::string id = captured_video();
    // Waiting for a first read makes sure the capture is running, so the act ends it rather than
    // failing its start.
    ASSERT_TRUE(eventually([&] { return !camera->read_times().empty(); }));
    c.act(*camera);
    ASSERT_TRUE(eventually([&] { return harness.ended_events(id) == 1; }));
    expect_nothing_left(camera);
    auto gone = harness.invoke("native_media_frame", {{"id", id}});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "media-track-ended");
    // Counted again after the clean-up, so a second event sent while the capture was being taken
    // down would show.
    EXPECT_EQ(harness.ended_events(id), 1u);
  }
}

TEST_F(CameraCapture, EveryStartFailureLeavesNothing) {
  auto failing = [](CameraStep step) {
    CameraScript script = testing::two_size_camera();
    script.failing_step = step;
    return script;
  };
  // A refusal while opening or listing formats gets the NotReadableError prefix; one while
  // requesting the format or starting the stream comes through as the camera's bare text. A camera
  // with gray formats alone answers like one with no formats, since gray is never chosen.
  const std::vector<std::pair<CameraScript, std::string>> cases = {
      {failing(CameraStep::Open), "NotReadableError: test camera refused"},
      {failing(CameraStep::Formats), "NotReadableError: test camera refused"},
      {failing(CameraStep::Request), "test camera refused"},
      {failing(CameraStep::Stream), "test camera refused"},
      {{{{1280, 720, 30, F::Gray}, {640, 480, 30, F::Gray}}, std::nullopt, {}},
       "NotReadableError: camera formats missing"},
      {{{}, std::nullopt, {}}, "NotReadableError: camera formats missing"},
  };
  for (const auto& [script, text] : cases) {
    SCOPED_TRACE(text);
    auto camera = harness.install(script);
    auto answer = harness.capture(false, true);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), text);
    expect_nothing_left(camera);
  }
}

TEST_F(CameraCapture, WithoutAnyCameraTheLayersTextFollows) {
  testing::TempFolder no_cameras("ruvovi-capture-no-cameras-");
  const auto devices = no_cameras.path();
  // Puts the real opener in place of the scripted one and points it at an empty folder, so the
  // result does not depend on the machine's own cameras. The path is captured by value.
  harness.calls->camera.set({[devices] { return open_first_v4l2_camera(devices); }});
  auto answer = harness.capture(false, true);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "NotReadableError: no camera found");
  EXPECT_EQ(harness.registered_tracks(), 0u);
  EXPECT_EQ(harness.open_sessions(), 0u);
}

// The first capture holds the camera: the second one's thread waits for it past the
// command's limit, and once it gets the camera finds its capture abandoned.
TEST_F(CameraCapture, ASecondCaptureTimesOutAndItsThreadEndsUnseen) {
  auto camera = harness.install(testing::two_size_camera());
  // The warm-up capture starts whatever threads stay alive after a first capture, so the baseline
  // read below already includes them.
  const std::string warm = captured_video();
  ASSERT_EQ(harness.invoke("native_media_stop", {{"id", warm}}), Json(nullptr));
  ASSERT_TRUE(eventually([&] { return camera->cameras_alive() == 0; }));
  const auto before = testing::read_process_usage();

  const std::string first = captured_video();
  // Same camera, new limits: the second capture competes for the device the first still holds and
  // gives up after 300 ms.
  harness.calls->camera.set({camera->opener(), 300ms, 2s});
  auto second = harness.capture(false, true);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "NotReadableError: camera initialization timed out");
  EXPECT_EQ(harness.registered_tracks(), 1u);
  // This is 0 although the first capture still runs, so a session stands for a start in progress
  // and not for a running track.
  EXPECT_EQ(harness.open_sessions(), 0u);
  // Stopping the first capture frees the camera, which lets the waiting thread of the second go on
  // and end; the thread count can fall back only after this.
  ASSERT_EQ(harness.invoke("native_media_stop", {{"id", first}}), Json(nullptr));
  EXPECT_TRUE(eventually([&] { return testing::read_process_usage().threads <= before.threads; }))
      << describe(testing::read_process_usage());
  EXPECT_EQ(camera->opens(), 2);  // the warm-up and the first: the second never opened it
  EXPECT_EQ(harness.ended_events(first), 0u);
}

TEST_F(CameraCapture, AResetDuringTheStartAbortsIt) {
  auto camera = harness.install(testing::two_size_camera());
  auto answer = harness.capture_reset_while_opening(*camera, false);
  ASSERT_FALSE(answer);
  // A reset answers with the bare AbortError, without the NotReadableError prefix of a camera that
  // failed.
  EXPECT_EQ(answer.error(), "AbortError");
  expect_nothing_left(camera);
}

TEST_F(CameraCapture, ArgumentsAndCapturesOfNothing) {
  auto camera = harness.install(testing::two_size_camera());
  // Asking for neither audio nor video is no error: the answer is an empty list, given before the
  // runtime is created.
  EXPECT_EQ(harness.capture(false, false), Json::array());
  EXPECT_FALSE(harness.calls->runtime.has_value());  // no device touched
  EXPECT_EQ(camera->opens(), 0);

  const std::string prefix = "invalid args `constraints` for command `native_media_capture`: ";
  // Leaving constraints out is refused, while an explicit null is accepted, as the captures
  // further down show.
  auto missing = harness.invoke("native_media_capture", {{"audio", false}, {"video", true}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with(prefix)) << missing.error();
  for (const char* key : {"audio", "video"}) {
    // Built anew in each round so that just one argument has the wrong type and the message must
    // name that one.
    Json args = {{"audio", false}, {"video", true}, {"constraints", nullptr}};
    args[key] = "yes";
    auto refused = harness.invoke("native_media_capture", args);
    ASSERT_FALSE(refused) << key;
    EXPECT_TRUE(refused.error().starts_with(std::string("invalid args `") + key + "`"))
        << refused.error();
  }
  EXPECT_EQ(camera->opens(), 0);
  EXPECT_EQ(harness.open_sessions(), 0u);

  // Constraints of every kind fall back to 320 x 240, which a 1280 x 720 frame fits as 320 x 180.
  for (const Json& constraints : {Json(nullptr), Json::array(), Json::object()}) {
    const std::string id = captured_video(constraints);
    EXPECT_TRUE(snapshot_of_size(id, 320, 180)) << constraints.dump();
    ASSERT_EQ(harness.invoke("native_media_stop", {{"id", id}}), Json(nullptr));
    // The next capture needs the camera, and while the old one still holds it the new start would
    // wait.
    ASSERT_TRUE(eventually([&] { return camera->cameras_alive() == 0; }));
  }
  // The two limits come in different forms, an object with max and a plain number. Fitting 1280 x
  // 720 into 640 x 480 halves both sides, giving 640 x 360.
  const std::string wide = captured_video({{"width", {{"max", 640}}}, {"height", 480}});
  EXPECT_TRUE(snapshot_of_size(wide, 640, 360));
  ASSERT_EQ(harness.invoke("native_media_stop", {{"id", wide}}), Json(nullptr));
}

// The limits as the application has them, in real time.
TEST_F(CameraCapture, TheStartWaitAndTheReadLimitInRealTime) {
  auto camera = harness.install(testing::two_size_camera());
  // Setting the opener alone leaves the other two fields at their defaults, so the limits measured
  // here are the built-in ones.
  harness.calls->camera.set({camera->opener()});
  const std::string first = captured_video();
  const auto asked = std::chrono::steady_clock::now();
  auto second = harness.invoke("native_media_capture",
                               {{"audio", false}, {"video", true}, {"constraints", nullptr}});
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 15s);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "NotReadableError: camera initialization timed out");

  const auto stalled = std::chrono::steady_clock::now();
  camera->stall();
  ASSERT_TRUE(eventually([&] { return harness.ended_events(first) == 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - stalled, 2s);
  expect_nothing_left(camera);
}

std::uint64_t address_space_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// In a child process whose address space has no room for another thread's stack.
[[noreturn]] void capture_without_room_for_a_thread() {
  testing::CaptureHarness harness;
  harness.install(testing::two_size_camera());
  // The factory must exist before the limit is set, or its own set-up could fail first and hide
  // the camera thread's failure. Exit code 2 then fails the expectation of code 0.
  if (!get_peer_factory(*harness.calls)) std::_Exit(2);
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  // One more MiB leaves room for small allocations but not for a default thread stack. Only the
  // soft limit changes.
  limit.rlim_cur = address_space_bytes() + 1024 * 1024;
  setrlimit(RLIMIT_AS, &limit);
  auto answer = harness.capture(false, true);
  const bool clean = harness.registered_tracks() == 0 && harness.open_sessions() == 0;
  // The parent can see just the exit code and stderr, so both the answer and the state after it go
  // into this one line. A leftover track or session adds a suffix that the anchored pattern
  // rejects.
  std::fprintf(stderr, "%s%s\n", answer ? "answered" : answer.error().c_str(),
               clean ? "" : " (left behind)");
  std::_Exit(0);
}

TEST(CameraThreadRefused, TheCommandAnswersAfterItsCleanUp) {
  ASSERT_TRUE(testing::in_test_network_namespace());
  // The threadsafe style runs the test binary again for the child instead of going on in a plain
  // fork, where threads of the parent would be missing.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(capture_without_room_for_a_thread(), ::testing::ExitedWithCode(0),
              "^NotReadableError: camera thread could not start\n$");
}

enum class End { Stop, Reset, Unplug };

TEST_F(CameraCapture, ManyCapturesLeaveNoThreadOrDescriptor) {
  constexpr int kCycles = 60;
  auto camera = harness.install(testing::two_size_camera(F::RawRgb), 60s, 100ms);
  auto cycle = [&](int index) {
    const std::string id = captured_video();
    ASSERT_TRUE(eventually([&] { return !camera->read_times().empty(); }));
    // The index picks the end in turn, so 60 cycles give 20 of each.
    switch (End(index % 3)) {
      case End::Stop:
        ASSERT_TRUE(harness.invoke("native_media_stop", {{"id", id}}));
        break;
      case End::Reset:
        ASSERT_TRUE(harness.invoke("native_calls_reset", {}));
        break;
      case End::Unplug:
        camera->unplug();
        break;
    }
    ASSERT_TRUE(eventually([&] { return camera->cameras_alive() == 0; }));
    ASSERT_TRUE(eventually([&] { return harness.registered_tracks() == 0; }));
    // Every cycle leaves a fresh camera for the next, because an unplugged one cannot serve
    // another capture. The lambda holds camera by reference, so the next cycle sees the new one.
    camera = harness.install(testing::two_size_camera(F::RawRgb), 60s, 100ms);
  };
  // One cycle of each kind runs before the baseline, so threads and descriptors that are created
  // once and kept do not count as leaks.
  for (int i = 0; i < 3; ++i) cycle(i);
  const auto before = testing::read_process_usage();
  // An ASSERT inside the lambda leaves only the lambda, so the loop has to check for a fatal
  // failure itself.
  for (int i = 0; i < kCycles && !HasFatalFailure(); ++i) cycle(i);
  // A camera thread ends just after it gives the camera back.
  EXPECT_TRUE(eventually([&] {
    const auto now = testing::read_process_usage();
    return now.threads <= before.threads && now.descriptors <= before.descriptors;
  })) << describe(before)
      << " before, " << describe(testing::read_process_usage()) << " after";
}

}  // namespace
}  // namespace ruvovi::calls
