#include "calls/rtc/video_frame_meter.hpp"

namespace ruvovi::rtc {

void VideoFrameMeter::on_frame(const VideoFrame& frame) {
  if (frame.buffer) count(frame.buffer->width(), frame.buffer->height());
}

void VideoFrameMeter::count(int width, int height) {
  std::lock_guard lock(mutex_);
  window_.add(now_());
  ++totals_.frames;
  totals_.width = width;
  totals_.height = height;
}

VideoMeterReading VideoFrameMeter::reading() const {
  std::lock_guard lock(mutex_);
  VideoMeterReading out = totals_;
  out.frames_per_second = static_cast<double>(window_.in_last_second(now_()));
  return out;
}

}  // namespace ruvovi::rtc
