#pragma once
// The statistics members webrtcbin 1.22 does not report and our layer adds.
#include <nlohmann/json.hpp>
#include <string_view>

namespace ruvovi::rtc {

// After the streams are labelled and mended: codec mime types, then the outbound encoder members.
void add_stats_members(nlohmann::json& report, std::string_view local_sdp,
                       std::string_view remote_sdp);

}  // namespace ruvovi::rtc
