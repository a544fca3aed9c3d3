// The meter that our statistics take levels and totals from: the window of the last ten
// frames, full scale, channels and the running totals.
#include "calls/rtc/audio_sample_meter.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ruvovi::rtc {
namespace {

// A run of `count` identical frames whose one non-zero sample is `peak`.
struct Frames {
  std::int16_t peak;
  int count;
};

AudioMeterReading after(const std::vector<Frames>& runs, std::size_t channels = 1) {
  AudioSampleMeter meter;
  for (const Frames& run : runs) {
    // 480 samples per channel at 48000 Hz make a 10 ms frame. The peak sits alone in the middle,
    // so a meter that looked at just the first or last sample would miss it.
    std::vector<std::int16_t> samples(480 * channels, 0);
    samples[samples.size() / 2] = run.peak;
    for (int i = 0; i < run.count; ++i) meter.on_frame({samples, 48000, channels});
  }
  return meter.reading();
}

TEST(AudioSampleMeter, LevelIsTheLargestSampleOfTheLastTenFrames) {
  // Levels are magnitudes divided by 32767. -32768 would come out slightly above 1 and is held at
  // 1.0. A peak of 30000 followed by 9 quiet frames is still in the window of ten; a tenth quiet
  // frame pushes it out.
  const struct {
    std::vector<Frames> runs;
    double level;
  } cases[] = {
      {{}, 0.0},
      {{{16384, 1}}, 16384 / 32767.0},
      {{{-16384, 1}}, 16384 / 32767.0},
      {{{32767, 1}}, 1.0},
      {{{-32768, 1}}, 1.0},
      {{{30000, 1}, {1000, 9}}, 30000 / 32767.0},
      {{{30000, 1}, {1000, 10}}, 1000 / 32767.0},
      {{{30000, 3}, {0, 10}}, 0.0},
      {{{1000, 5}, {-20000, 1}, {0, 4}}, 20000 / 32767.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(after(c.runs).audio_level, c.level) << c.runs.size();
  }
}

TEST(AudioSampleMeter, TotalsCountSamplesPerChannelAndEachFramesPeakEnergy) {
  for (std::size_t channels : {1u, 2u}) {
    // 150 frames of 10 ms give 72000 samples and 1.5 s, whether mono or stereo. Energy is the
    // squared peak times the 1.0 s of loud frames. Using the ten-frame level instead would count 9
    // silent frames as loud and give 1.09 s.
    const AudioMeterReading reading = after({{16384, 100}, {0, 50}}, channels);
    EXPECT_EQ(reading.total_samples, 150u * 480u) << channels;
    EXPECT_NEAR(reading.total_duration_s, 1.5, 1e-9) << channels;
    const double peak = 16384 / 32767.0;
    EXPECT_NEAR(reading.total_energy, peak * peak * 1.0, 1e-9) << channels;
  }
}

TEST(AudioSampleMeter, FramesWithoutChannelsOrRateAddNothing) {
  AudioSampleMeter meter;
  // The samples are loud, so a frame that was wrongly accepted would show in the level.
  const std::vector<std::int16_t> samples(480, 20000);
  meter.on_frame({samples, 48000, 0});
  meter.on_frame({samples, 0, 1});
  const AudioMeterReading reading = meter.reading();
  EXPECT_EQ(reading.total_samples, 0u);
  EXPECT_EQ(reading.audio_level, 0.0);
}

}  // namespace
}  // namespace ruvovi::rtc
