// Many screen and window captures started and ended each way a capture ends, with what the
// process holds read back once every capture thread is gone; and one start that waits out the
// real limit.
#include <gtest/gtest.h>

#include "calls/media_tracks.hpp"
#include "engine/support/proc_files.hpp"
#include "support/eventually.hpp"
#include "support/screen_capture_fixture.hpp"

namespace ruvovi::calls {
namespace {

using testing::eventually;
using testing::kOrange;
using testing::read_process_usage;

// The choices in cycle() repeat every 12 indexes: nine windows, three for each way of ending, and
// three screens. Sixty cycles are five such rounds.
constexpr int kCycles = 60;
constexpr std::size_t kScreenDescriptorMargin = 2;
constexpr std::size_t kScreenThreadMargin = 1;
constexpr std::uint64_t kScreenResidentMarginKib = 32 * 1024;

class ScreenCaptureCycles : public testing::ScreenCaptureTest {
 protected:
  // The order matters: cycle() casts index % 3 straight to this type.
  enum class End { Stop, Reset, WindowClosed };

  void cycle(int index) {
    const xcb_window_t window =
        client->create_window({20 + index % 5, 30, 400 + index % 7, 300, kOrange, "giro", ""});
    const bool screen = index % 4 == 3;
    auto answer = screen ? capture(screen_source, "screen") : capture(window);
    ASSERT_TRUE(answer) << "cycle " << index << ": " << answer.error();
    const std::string id = (*answer)["id"].get<std::string>();
    // A screen has no window that could close, so that end becomes a stop. Index 11 is such a
    // case: 11 % 4 is 3 and 11 % 3 is 2.
    const End end = screen && End(index % 3) == End::WindowClosed ? End::Stop : End(index % 3);
    switch (end) {
      case End::Stop:
        ASSERT_TRUE(harness.invoke("native_media_stop", {{"id", id}}));
        break;
      case End::Reset:
        ASSERT_TRUE(harness.invoke("native_calls_reset", {}));
        break;
      case End::WindowClosed:
        client->destroy(window);
        ASSERT_TRUE(eventually([&] { return ended_events(id) == 1; })) << "cycle " << index;
        break;
    }
    // The window goes only after a stop or reset has ended the capture, so its closing cannot be
    // what ended it. In the third case it is already destroyed.
    if (end != End::WindowClosed) client->destroy(window);
    ASSERT_TRUE(threads_ended()) << "cycle " << index;
    ASSERT_FALSE(media_track_of(*harness.calls, id));
  }

  // Read once by the test after the desktop is up, and used by every fourth cycle.
  std::string screen_source;
};

TEST_F(ScreenCaptureCycles, EveryThreadEndsAndNothingIsKept) {
  start_desktop(1280, 800);
  if (HasFatalFailure()) return;
  screen_source = (*harness.invoke("native_screen_sources", {}))[0]["id"].get<std::string>();
  // Indexes 0 to 3 run a window stopped, reset and closed, then a screen stopped, so what is set
  // up once per process is already counted in the first reading.
  for (int i = 0; i < 4; ++i) cycle(i);
  ASSERT_TRUE(eventually([&] { return harness.calls->tracks.empty(); }));
  const auto before = read_process_usage();
  for (int i = 0; i < kCycles; ++i) {
    cycle(i);
    if (HasFatalFailure()) return;
  }
  // One thread for each capture, the four warm-up cycles included: 64 in all.
  EXPECT_EQ(*threads_started, kCycles + 4);
  ASSERT_TRUE(eventually([&] { return harness.calls->tracks.empty(); }));
  const auto after = read_process_usage();
  EXPECT_LE(after.descriptors, before.descriptors + kScreenDescriptorMargin) << describe(after);
  EXPECT_LE(after.threads, before.threads + kScreenThreadMargin) << describe(after);
  EXPECT_LE(after.resident_kib, before.resident_kib + kScreenResidentMarginKib) << describe(after);
}

TEST_F(ScreenCaptureCycles, AStartWithoutAFrameAbortsAfterSixtySeconds) {
  start_desktop(1280, 800);
  if (HasFatalFailure()) return;
  const xcb_window_t hidden = client->create_window({10, 10, 200, 200, kOrange, "via", "", false});
  // The window is unmapped, so it has to be in the client list to be found as a source at all.
  client->set_client_list({hidden});
  const auto started = std::chrono::steady_clock::now();
  // The start runs as a future, so a capture that never gives up fails the 120-second wait below.
  auto pending = harness.start(
      "native_screen_capture",
      {{"sourceId", std::to_string(hidden)}, {"kind", "window"}, {"constraints", nullptr}});
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  auto answer = pending.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "AbortError");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  EXPECT_TRUE(threads_ended());
}

}  // namespace
}  // namespace ruvovi::calls
