#pragma once
// A section the other side rejected (port 0) may come bare, as Janus writes it; webrtcbin 1.22
// refuses a description in which any section lacks ICE credentials or a DTLS role.
#include <string>
#include <string_view>

namespace ruvovi::rtc {

// Each rejected section without "a=ice-ufrag:", "a=ice-pwd:" or "a=setup:" takes the first one
// the description gives elsewhere; other sections are unchanged.
std::string with_rejected_sections_completed(std::string_view sdp);

}  // namespace ruvovi::rtc
