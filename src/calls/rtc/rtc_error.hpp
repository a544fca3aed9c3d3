#pragma once
// The one text form of a WebRTC failure.
#include <string>
#include <string_view>

namespace ruvovi::rtc {

enum class RtcErrorKind { Internal, InvalidSdp, InvalidState };

// "an RtcError occurred: <kind> - <message>"
std::string rtc_error_text(RtcErrorKind kind, std::string_view message);

}  // namespace ruvovi::rtc
