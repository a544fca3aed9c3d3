#pragma once
// What one connection's received audio has handed to the playout, as a "media-playout"
// statistics object (webrtcbin 1.22 reports none).
#include <atomic>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace ruvovi::rtc {

class PlayoutCounts {
 public:
  // Samples per channel and their duration in nanoseconds.
  void add(std::uint64_t samples, std::uint64_t duration_ns);
  // type "media-playout", kind "audio", totalSamplesCount and totalSamplesDuration (seconds).
  nlohmann::json stats() const;

 private:
  std::atomic<std::uint64_t> samples_{0};
  std::atomic<std::uint64_t> duration_ns_{0};
};

}  // namespace ruvovi::rtc
