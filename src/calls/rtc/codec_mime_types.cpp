#include "calls/rtc/codec_mime_types.hpp"

#include <charconv>
#include <map>
#include <string>

#include "calls/sdp/media_sections.hpp"
#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::rtc {
namespace {

// payload type -> kind/encoding, from the first section that maps it.
std::map<unsigned, std::string> mime_types_of(std::string_view sdp) {
  std::map<unsigned, std::string> mime_types;
  for (std::string_view section : calls::media_sections(sdp)) {
    std::string_view kind;
    for (std::string_view line : calls::sdp_lines(section)) {
      if (line.starts_with("m=")) kind = line.substr(2, line.find(' ') - 2);
      if (!line.starts_with("a=rtpmap:")) continue;
      const std::string_view map = line.substr(9);
      unsigned type = 0;
      auto [end, error] = std::from_chars(map.data(), map.data() + map.size(), type);
      if (error != std::errc{} || end == map.data() + map.size() || *end != ' ') continue;
      const std::string_view rest = map.substr(end - map.data() + 1);
      const std::string_view encoding = rest.substr(0, rest.find('/'));
      mime_types.try_emplace(type, std::string(kind) + "/" + std::string(encoding));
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
    if (type == object.end() || !type->is_number_integer() || type->get<long long>() < 0) continue;
    const auto& mime_types = object.value("codecType", "") == "encode" ? local : remote;
    auto found = mime_types.find(type->get<unsigned>());
    if (found != mime_types.end()) object["mimeType"] = found->second;
  }
}

}  // namespace ruvovi::rtc
