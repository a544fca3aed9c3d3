#include "calls/rtc/media_track.hpp"

namespace ruvovi::rtc {

bool MediaTrack::set_enabled(bool enabled) {
  if (ended_) return false;
  enabled_ = enabled;
  return true;
}

void deliver_muted(SinkSet<VideoFrame>& sinks, const VideoFrame& frame) {
  sinks.deliver(
      {I420Buffer::black(frame.buffer->width(), frame.buffer->height()), frame.timestamp_us});
}

void deliver_muted(SinkSet<AudioFrame>& sinks, const AudioFrame& frame) {
  const std::vector<std::int16_t> silence(frame.samples.size(), 0);
  sinks.deliver({silence, frame.sample_rate, frame.channels});
}

}  // namespace ruvovi::rtc
