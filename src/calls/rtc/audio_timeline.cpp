#include "calls/rtc/audio_timeline.hpp"

namespace ruvovi::rtc {

std::optional<AudioTimeline::Stamp> AudioTimeline::next(Nanoseconds now, Nanoseconds length) {
  if (next_ && *next_ > now + kMaxLead) return std::nullopt;
  const bool restart = !next_ || *next_ + kMaxLag < now;
  const Nanoseconds at = restart ? now : *next_;
  next_ = at + length;
  return Stamp{at, restart};
}

}  // namespace ruvovi::rtc
