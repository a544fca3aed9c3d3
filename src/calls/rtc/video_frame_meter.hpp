#pragma once
// The count, rate over the last second and last size of the video frames that pass one point
// of a pipeline.
#include <cstdint>
#include <functional>
#include <mutex>

#include "calls/rtc/media_frames.hpp"
#include "calls/rtc/rate_window.hpp"

namespace ruvovi::rtc {

struct VideoMeterReading {
  std::uint64_t frames = 0;
  double frames_per_second = 0;
  int width = 0;
  int height = 0;
};

class VideoFrameMeter final : public FrameSink<VideoFrame> {
 public:
  using Frame = VideoFrame;
  using Now = std::function<RateWindow::Clock::time_point()>;
  explicit VideoFrameMeter(Now now = RateWindow::Clock::now) : now_(std::move(now)) {}

  void on_frame(const VideoFrame& frame) override;
  // One frame of that size passed.
  void count(int width, int height);
  VideoMeterReading reading() const;

 private:
  Now now_;
  mutable std::mutex mutex_;
  RateWindow window_;
  VideoMeterReading totals_;
};

}  // namespace ruvovi::rtc
