#include "support/sink_monitor.hpp"

#include <unistd.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace ruvovi::testing {
namespace {

double power_at(const std::vector<std::int16_t>& samples, double frequency) {
  // Goertzel's recurrence for one frequency.
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / SinkMonitor::kRate);
  double previous = 0, before = 0;
  for (std::int16_t sample : samples) {
    const double current = sample + coefficient * previous - before;
    before = previous;
    previous = current;
  }
  return previous * previous + before * before - coefficient * previous * before;
}

}  // namespace

SinkMonitor::SinkMonitor() {
  const auto path = Environment::process().get("PATH").value_or("/usr/bin:/bin");
  SpawnOptions options;
  options.program = find_program("parec", path).value();
  options.args = {"--raw", "--format=s16le",    "--rate=48000", "--channels=1", "--latency-msec=20",
                  "-d",    "calls_null.monitor"};
  options.environment = Environment::process();
  options.stdout_mode = StdioPipe{};
  auto child = spawn_child(options);
  if (!child) throw std::runtime_error(child.error());
  recorder_ = std::move(*child);
}

SinkMonitor::~SinkMonitor() {
  recorder_->kill();
  recorder_->wait();
}

std::vector<std::int16_t> SinkMonitor::record(std::size_t samples) {
  std::vector<std::int16_t> out(samples);
  auto* bytes = reinterpret_cast<char*>(out.data());
  std::size_t got = 0;
  while (got < samples * 2) {
    const ssize_t n = ::read(recorder_->stdout_pipe.get(), bytes + got, samples * 2 - got);
    if (n <= 0) throw std::runtime_error("parec stopped");
    got += static_cast<std::size_t>(n);
  }
  return out;
}

double tone_prominence(const std::vector<std::int16_t>& samples, double frequency) {
  double others = 1e-9;
  for (double probe = 100; probe <= 8000; probe += 50) {
    if (std::abs(probe - frequency) > 100) others = std::max(others, power_at(samples, probe));
  }
  return power_at(samples, frequency) / others;
}

double rms(const std::vector<std::int16_t>& samples) {
  double sum = 0;
  for (std::int16_t sample : samples) sum += double(sample) * sample;
  return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

bool sink_plays(SinkMonitor& monitor, bool tone) {
  for (int chunk = 0; chunk < 120; ++chunk) {
    const auto samples = monitor.record(SinkMonitor::kRate / 4);
    if (tone ? tone_prominence(samples, 440) > 100 : rms(samples) < 8) return true;
  }
  return false;
}

}  // namespace ruvovi::testing
