#pragma once
// Screen capture commands against an X server of the test's own with windows of known
// colours: the capture setup points at it, and every capture thread is counted until it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "calls/screen/screen_capture_setup.hpp"
#include "support/command_harness.hpp"
#include "support/jpeg_image.hpp"
#include "support/test_x_display.hpp"

namespace ruvovi::testing {

inline constexpr Rgb kOrange{230, 120, 30};
inline constexpr Rgb kBlue{40, 80, 220};
inline constexpr Rgb kGreen{60, 190, 70};
inline constexpr const char* kCoffeeTitle = "caffè e tè";

// What reached a track's sinks: sizes and timestamps.
class FrameLog : public rtc::FrameSink<rtc::VideoFrame> {
 public:
  struct Seen {
    int width = 0;
    int height = 0;
    std::int64_t timestamp_us = 0;
  };
  FrameLog(CommandHarness& harness, const std::string& track_id);
  ~FrameLog() override;
  std::vector<Seen> frames();
  std::size_t count();

 private:
  void on_frame(const rtc::VideoFrame& frame) override;
  std::shared_ptr<rtc::VideoTrack> track_;
  std::mutex mutex_;
  std::vector<Seen> frames_;
};

class ScreenCaptureTest : public ::testing::Test {
 protected:
  ScreenCaptureTest();
  void TearDown() override;

  // A server of this size with the pointer in its far corner, out of the windows' way.
  void start_desktop(int width, int height, std::vector<std::string> server_args = {});
  Result<Json> capture(const std::string& source_id, Json kind, Json constraints = nullptr);
  Result<Json> capture(xcb_window_t window, Json constraints = nullptr);
  std::string track_of(const Result<Json>& answer);
  // The track's next snapshot that satisfies `wanted`.
  std::optional<DecodedJpeg> snapshot_when(const std::string& track_id,
                                           const std::function<bool(const DecodedJpeg&)>& wanted);
  std::size_t ended_events(const std::string& track_id);
  bool threads_ended();

  CommandHarness harness;
  std::shared_ptr<calls::ScreenCaptureSetup> setup = std::make_shared<calls::ScreenCaptureSetup>();
  std::shared_ptr<std::atomic<int>> threads_started = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> threads_running = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<TestXServer> server;
  std::unique_ptr<TestXClient> client;
};

}  // namespace ruvovi::testing
