#pragma once
// The statistics members webrtcbin 1.22 does not report and our layer adds.
#include <nlohmann/json.hpp>
#include <string_view>

#include "calls/rtc/playout_counts.hpp"
#include "calls/rtc/received_codecs.hpp"
#include "calls/rtc/stats_outbound.hpp"

namespace ruvovi::rtc {

// After the streams are labelled and mended: the received codecs, codec mime types, the
// outbound members, and the connection's "media-playout" object last.
void add_stats_members(nlohmann::json& report, std::string_view local_sdp,
                       std::string_view remote_sdp,
                       const std::map<std::uint32_t, SentStream>& sent_by_ssrc,
                       const std::vector<ReceivedCodec>& received, const PlayoutCounts& playout);

}  // namespace ruvovi::rtc
