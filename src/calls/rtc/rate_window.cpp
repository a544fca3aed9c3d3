/*
 * Appends event times at the back of a deque, trims old ones from the front and counts recent ones
 * from the back.
 */
#include "calls/rtc/rate_window.hpp"

namespace ruvovi::rtc {

void RateWindow::add(Clock::time_point at) {
  // The time just added never meets the trimming condition, so the loop ends before the deque is
  // empty.
  times_.push_back(at);
  while (times_.front() <= at - kSpan) times_.pop_front();
}

std::size_t RateWindow::in_last_second(Clock::time_point now) const {
  std::size_t count = 0;
  for (auto at = times_.rbegin(); at != times_.rend() && *at > now - kSpan; ++at) {
    if (*at <= now) ++count;
  }
  return count;
}

}  // namespace ruvovi::rtc
