#pragma once
// webrtcbin 1.22 writes every bundled section after the first as a new "bundle-only" one (port
// 0) even in a later offer, where the other side reads port 0 as the section rejected.
#include <string>
#include <string_view>
#include <vector>

namespace ruvovi::rtc {

// The mids of the description's BUNDLE group, in its order.
std::vector<std::string> bundle_mids(std::string_view sdp);

// A bundle-only section whose mid is in `negotiated` gets the port of the group's first
// section with a port and loses "a=bundle-only"; sections left at port 0 otherwise are
// rejected and leave the BUNDLE group.
std::string with_negotiated_sections_kept(std::string_view offer,
                                          const std::vector<std::string>& negotiated);

}  // namespace ruvovi::rtc
