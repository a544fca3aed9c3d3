#include "calls/rtc/audio_sample_meter.hpp"

#include <algorithm>
#include <cstdlib>

namespace ruvovi::rtc {
namespace {

double frame_peak(const AudioFrame& frame) {
  int peak = 0;
  for (std::int16_t sample : frame.samples) peak = std::max(peak, std::abs(int{sample}));
  return std::min(1.0, peak / 32767.0);
}

}  // namespace

void AudioSampleMeter::on_frame(const AudioFrame& frame) {
  if (frame.channels == 0 || frame.sample_rate <= 0) return;
  const std::uint64_t samples = frame.samples.size() / frame.channels;
  const double duration = static_cast<double>(samples) / frame.sample_rate;
  const double peak = frame_peak(frame);
  std::lock_guard lock(mutex_);
  peaks_[next_] = peak;
  next_ = (next_ + 1) % kWindowFrames;
  totals_.total_samples += samples;
  totals_.total_duration_s += duration;
  totals_.total_energy += peak * peak * duration;
}

AudioMeterReading AudioSampleMeter::reading() const {
  std::lock_guard lock(mutex_);
  AudioMeterReading out = totals_;
  out.audio_level = *std::max_element(peaks_.begin(), peaks_.end());
  return out;
}

}  // namespace ruvovi::rtc
