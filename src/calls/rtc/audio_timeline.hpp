#pragma once
// Timestamps for audio frames that may come in bursts: each frame follows the one before by
// its length, so a burst keeps its samples' spacing and is played out at the pace of the
// clock. A frame that comes too late starts the count again where the clock is; one that
// would run too far ahead of the clock (a source faster than it) is dropped.
#include <chrono>
#include <cstdint>
#include <optional>

namespace ruvovi::rtc {

class AudioTimeline {
 public:
  using Nanoseconds = std::chrono::nanoseconds;
  static constexpr Nanoseconds kMaxLag = std::chrono::milliseconds(200);
  static constexpr Nanoseconds kMaxLead = std::chrono::seconds(3);

  struct Stamp {
    Nanoseconds at;
    bool discontinuous;  // the count started again here
  };

  // The stamp of a frame of `length` that comes when the clock reads `now`; none: drop it.
  std::optional<Stamp> next(Nanoseconds now, Nanoseconds length);

 private:
  std::optional<Nanoseconds> next_;
};

}  // namespace ruvovi::rtc
