#pragma once
// The level and running totals of the audio frames that pass one point of a pipeline.
#include <array>
#include <cstdint>
#include <mutex>

#include "calls/rtc/media_frames.hpp"

namespace ruvovi::rtc {

struct AudioMeterReading {
  double audio_level = 0;  // largest absolute sample of the last ten frames / 32767, at most 1
  std::uint64_t total_samples = 0;  // per channel
  double total_duration_s = 0;
  double total_energy = 0;  // each frame's peak level squared times its duration
};

class AudioSampleMeter final : public FrameSink<AudioFrame> {
 public:
  using Frame = AudioFrame;
  static constexpr std::size_t kWindowFrames = 10;
  void on_frame(const AudioFrame& frame) override;
  AudioMeterReading reading() const;

 private:
  mutable std::mutex mutex_;
  std::array<double, kWindowFrames> peaks_{};
  std::size_t next_ = 0;
  AudioMeterReading totals_;
};

}  // namespace ruvovi::rtc
