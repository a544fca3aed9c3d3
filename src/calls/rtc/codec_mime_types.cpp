#include "calls/rtc/codec_mime_types.hpp"

#include <map>
#include <string>

#include "calls/sdp/media_sections.hpp"
#include "calls/sdp/rtpmap.hpp"
#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::rtc {
namespace {

// payload type -> kind/encoding, from the first section that maps it.
std::map<int, std::string> mime_types_of(std::string_view sdp) {
  std::map<int, std::string> mime_types;
  for (std::string_view section : calls::media_sections(sdp)) {
    std::string_view kind;
    for (std::string_view line : calls::sdp_lines(section)) {
      if (line.starts_with("m=")) kind = line.substr(2, line.find(' ') - 2);
      if (auto map = calls::rtpmap_of(line))
        mime_types.try_emplace(map->payload_type,
                               std::string(kind) + "/" + std::string(map->encoding));
    }
  }
  return mime_types;
}

}  // namespace

void add_codec_mime_types(nlohmann::json& report, std::string_view local_sdp,
                          std::string_view remote_sdp) {
  const auto local = mime_types_of(local_sdp);
  const auto remote = mime_types_of(remote_sdp);
  for (nlohmann::json& object : report) {
    if (object.value("type", "") != "codec") continue;
    auto type = object.find("payloadType");
    if (type == object.end() || !type->is_number_integer()) continue;
    const long long payload_type = type->get<long long>();
    if (payload_type < 0 || payload_type > 127) continue;
    const auto& mime_types = object.value("codecType", "") == "encode" ? local : remote;
    auto found = mime_types.find(static_cast<int>(payload_type));
    if (found != mime_types.end()) object["mimeType"] = found->second;
  }
}

}  // namespace ruvovi::rtc
