// Frames counted at one point of a pipeline: the rate over the last second, the total and the
// last size, on a clock the test moves.
#include "calls/rtc/video_frame_meter.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ruvovi::rtc {
namespace {

using std::chrono::milliseconds;
// An hour into the clock instead of at its epoch, so looking back one second from the start still
// gives a positive time.
const RateWindow::Clock::time_point kStart{std::chrono::hours(1)};

struct WindowCase {
  const char* name;
  std::vector<int> event_ms;
  int now_ms;
  std::size_t expected;
};

class RateWindowCases : public ::testing::TestWithParam<WindowCase> {};

TEST_P(RateWindowCases, CountTheEventsOfTheLastSecond) {
  RateWindow window;
  for (int at : GetParam().event_ms) window.add(kStart + milliseconds(at));
  EXPECT_EQ(window.in_last_second(kStart + milliseconds(GetParam().now_ms)), GetParam().expected);
}

// Starts at 0 and includes until_ms when a step lands on it: every(100, 2000) gives 21 times, the
// last at 2000.
std::vector<int> every(int step_ms, int until_ms) {
  std::vector<int> times;
  for (int at = 0; at <= until_ms; at += step_ms) times.push_back(at);
  return times;
}

// The window leaves out its old edge and includes now. every(33, 5000) read at 5000 counts the
// times from 4026 to 4983, which are 30; 3993 is already too old. Read at 2500, every(100, 2000)
// counts 1600 to 2000, which are 5. Events later than now are left out.
INSTANTIATE_TEST_SUITE_P(
    Windows, RateWindowCases,
    ::testing::Values(WindowCase{"Empty", {}, 0, 0}, WindowCase{"OneNow", {0}, 0, 1},
                      WindowCase{"ExactlyASecondOldIsOut", {0}, 1000, 0},
                      WindowCase{"JustInside", {0}, 999, 1},
                      WindowCase{"ThirtyPerSecondForFiveSeconds", every(33, 5000), 5000, 30},
                      WindowCase{"FifteenPerSecondStillCounted", every(66, 3000), 3000, 15},
                      WindowCase{"StoppedSendingLongAgo", every(33, 2000), 4000, 0},
                      WindowCase{"HalfASecondAfterTheLast", every(100, 2000), 2500, 5},
                      WindowCase{"BurstOfSameInstant", {10, 10, 10, 10}, 500, 4},
                      WindowCase{"LaterEventsNotYetSeen", {0, 100, 900}, 500, 2}),
    [](const auto& info) { return info.param.name; });

TEST(VideoFrameMeter, CountsFramesKeepsTheLastSizeAndTheRateOfTheLastSecond) {
  auto now = kStart;
  VideoFrameMeter meter([&] { return now; });
  EXPECT_EQ(meter.reading().frames, 0u);
  // The clock moves after each count, so the frames fall at 0 to 2950 ms and the clock stops at
  // 3000. The last second then holds 19 of them, from 2050 on, and the frame passed to on_frame()
  // at 3000 makes 20.
  for (int i = 0; i < 60; ++i, now += milliseconds(50)) meter.count(320, 240);
  meter.on_frame({I420Buffer::create(640, 360), 0});
  meter.on_frame({nullptr, 0});  // no picture: not a frame
  VideoMeterReading seen = meter.reading();
  EXPECT_EQ(seen.frames, 61u);
  EXPECT_EQ(seen.width, 640);
  EXPECT_EQ(seen.height, 360);
  EXPECT_EQ(seen.frames_per_second, 20.0);
  // Silence brings the rate down to zero but must not touch the total.
  now += std::chrono::seconds(5);
  seen = meter.reading();
  EXPECT_EQ(seen.frames, 61u);
  EXPECT_EQ(seen.frames_per_second, 0.0);
}

}  // namespace
}  // namespace ruvovi::rtc
