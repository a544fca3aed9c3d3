/*
 * Keeps two running totals in separate atomics, so stats needs no lock but may catch an add
 * halfway, with its samples counted and its duration not.
 */
#include "calls/rtc/playout_counts.hpp"

namespace ruvovi::rtc {

void PlayoutCounts::add(std::uint64_t samples, std::uint64_t duration_ns) {
  samples_ += samples;
  duration_ns_ += duration_ns;
}

nlohmann::json PlayoutCounts::stats() const {
  return {{"type", "media-playout"},
          {"id", "AP"},
          {"kind", "audio"},
          {"totalSamplesCount", samples_.load()},
          {"totalSamplesDuration", static_cast<double>(duration_ns_.load()) / 1e9}};
}

}  // namespace ruvovi::rtc
