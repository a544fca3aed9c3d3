#pragma once
// Offers declare mixed one- and two-byte header extensions at session level, as WebRTC's own
// offers do, so extension ids from 16 up are allowed in them.
#include <string>

namespace ruvovi::rtc {

// Adds "a=extmap-allow-mixed" after the "t=" line of an offer that has header extensions and
// does not declare it at session level yet.
std::string with_extmap_allow_mixed(std::string sdp);

}  // namespace ruvovi::rtc
