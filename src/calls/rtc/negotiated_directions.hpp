#pragma once
// The direction each media section settles once an answer is applied, seen from this side:
// webrtcbin's own current direction follows the desired one even before any answer.
#include <map>
#include <string>
#include <string_view>

#include "calls/rtc/types.hpp"

namespace ruvovi::rtc {

// By mid. Our own answer counts as written; the other side's with sending and receiving
// swapped. A rejected section (port 0) is stopped; sections without a mid are left out.
std::map<std::string, TransceiverDirection> negotiated_directions(std::string_view answer,
                                                                  bool answered_by_us);

}  // namespace ruvovi::rtc
