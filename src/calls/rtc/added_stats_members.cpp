#include "calls/rtc/added_stats_members.hpp"

#include "calls/rtc/codec_mime_types.hpp"
#include "calls/rtc/outbound_members.hpp"

namespace ruvovi::rtc {

void add_stats_members(nlohmann::json& report, std::string_view local_sdp,
                       std::string_view remote_sdp,
                       const std::map<std::uint32_t, SentStream>& sent_by_ssrc,
                       const std::vector<ReceivedCodec>& received, const PlayoutCounts& playout) {
  add_received_codecs(report, received);
  add_codec_mime_types(report, local_sdp, remote_sdp);
  add_outbound_members(report, sent_by_ssrc);
  report.push_back(playout.stats());
}

}  // namespace ruvovi::rtc
