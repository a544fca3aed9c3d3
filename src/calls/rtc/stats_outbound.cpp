/*
 * Sets kind, mid and codecId on the outbound streams whose ssrc belongs to a known sender. A first
 * pass maps each encoding codec object's ssrc to its id, so the second finds the codec wherever it
 * stands in the report.
 */
#include "calls/rtc/stats_outbound.hpp"

namespace ruvovi::rtc {
namespace {

std::optional<std::uint32_t> ssrc_of(const nlohmann::json& object) {
  auto found = object.find("ssrc");
  // A missing, negative or non-numeric ssrc gives none, and the object is then passed over.
  if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint32_t>();
}

}  // namespace

void mend_outbound_streams(nlohmann::json& report,
                           const std::map<std::uint32_t, SentStream>& sent_by_ssrc) {
  std::map<std::uint32_t, std::string> codec_by_ssrc;
  for (const nlohmann::json& object : report) {
    if (object.value("type", "") != "codec" || object.value("codecType", "") != "encode") continue;
    if (auto ssrc = ssrc_of(object)) codec_by_ssrc[*ssrc] = object.value("id", "");
  }
  for (nlohmann::json& object : report) {
    if (object.value("type", "") != "outbound-rtp") continue;
    const std::optional<std::uint32_t> ssrc = ssrc_of(object);
    auto sent = ssrc ? sent_by_ssrc.find(*ssrc) : sent_by_ssrc.end();
    if (sent == sent_by_ssrc.end()) continue;
    object["kind"] = sent->second.kind == MediaKind::Video ? "video" : "audio";
    if (!sent->second.mid.empty()) object["mid"] = sent->second.mid;
    if (auto codec = codec_by_ssrc.find(*ssrc); codec != codec_by_ssrc.end()) {
      object["codecId"] = codec->second;
    } else {
      // Without an encoding codec for this ssrc, the id already there may name another sender's
      // codec, so it is removed.
      object.erase("codecId");
    }
  }
}

}  // namespace ruvovi::rtc
