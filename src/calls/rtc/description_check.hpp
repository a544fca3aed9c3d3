#pragma once
// Checks of SDP and candidate text before they reach webrtcbin, whose parser accepts almost
// anything. Failures read "Failed to parse sdp: <line> - <what is wrong>".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace ruvovi::rtc {

Result<void> check_session_description(std::string_view sdp);

// A candidate attribute without "a=", as found after "a=" in SDP.
Result<void> check_candidate(std::string_view candidate);

// The mid of each media section in order (none when a section has no "a=mid:").
std::vector<std::optional<std::string>> media_section_mids(std::string_view sdp);

}  // namespace ruvovi::rtc
