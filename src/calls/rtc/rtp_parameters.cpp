/*
 * Holds one set of parameters under a mutex: a read returns a copy, and a write replaces the whole
 * set or, when refused, changes nothing.
 */
#include "calls/rtc/rtp_parameters.hpp"

#include "calls/rtc/rtc_error.hpp"

namespace ruvovi::rtc {

RtpParameters SenderParameters::get() const {
  std::lock_guard lock(mutex_);
  return current_;
}

Result<void> SenderParameters::set(const RtpParameters& parameters) {
  std::lock_guard lock(mutex_);
  // A sender built with one encoding refuses a set of none or two.
  if (parameters.encodings.size() != current_.encodings.size()) {
    return fail(rtc_error_text(RtcErrorKind::Internal,
                               "Attempted to set RtpParameters with different encoding count"));
  }
  current_ = parameters;
  return {};
}

}  // namespace ruvovi::rtc
