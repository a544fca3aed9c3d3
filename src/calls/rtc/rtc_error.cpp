/*
 * Formats a failure as text, with "Internal" for a kind that is neither of the two tested;
 * InvalidState with "Failed to set track" gives "an RtcError occurred: InvalidState - Failed to
 * set track".
 */
#include "calls/rtc/rtc_error.hpp"

namespace ruvovi::rtc {

std::string rtc_error_text(RtcErrorKind kind, std::string_view message) {
  std::string_view name = "Internal";
  if (kind == RtcErrorKind::InvalidSdp) name = "InvalidSdp";
  if (kind == RtcErrorKind::InvalidState) name = "InvalidState";
  std::string text = "an RtcError occurred: ";
  text.append(name).append(" - ").append(message);
  return text;
}

}  // namespace ruvovi::rtc
