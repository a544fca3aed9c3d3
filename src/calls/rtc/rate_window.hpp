#pragma once
// How many events fell in the last second, from the times they happened.
#include <chrono>
#include <cstddef>
#include <deque>

namespace ruvovi::rtc {

class RateWindow {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kSpan = std::chrono::seconds(1);

  // Times come in order; those a second older than `at` are forgotten.
  void add(Clock::time_point at);
  // Events in (now - 1 s, now].
  std::size_t in_last_second(Clock::time_point now) const;

 private:
  std::deque<Clock::time_point> times_;
};

}  // namespace ruvovi::rtc
