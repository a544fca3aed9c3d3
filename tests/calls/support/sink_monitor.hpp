#pragma once
// What the test namespace's null sink plays, recorded from its monitor through parec.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/child_process.hpp"

namespace ruvovi::testing {

class SinkMonitor {
 public:
  static constexpr int kRate = 48000;
  SinkMonitor();
  ~SinkMonitor();
  // The next `samples` mono samples the sink played.
  std::vector<std::int16_t> record(std::size_t samples);

 private:
  std::unique_ptr<ChildProcess> recorder_;
};

// The power at `frequency` over the largest power at any other probed frequency (100 Hz to
// 8 kHz in 50 Hz steps, more than 100 Hz away).
double tone_prominence(const std::vector<std::int16_t>& samples, double frequency);
double rms(const std::vector<std::int16_t>& samples);
// Records quarter seconds, for up to half a minute, until one carries the 440 Hz tone, or
// (`tone` false) until one is silent.
bool sink_plays(SinkMonitor& monitor, bool tone);

}  // namespace ruvovi::testing
