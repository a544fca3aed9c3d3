/*
 * Gives RTP stream objects the kind and mid of the media section that lists their ssrc. labels_of
 * builds one ssrc map per description, and label_streams looks received streams up in the remote
 * map and sent ones in the local map, because each side lists the ssrcs it sends.
 */
#include "calls/rtc/stream_labels.hpp"

#include <charconv>
#include <map>
#include <string>

#include "calls/sdp/media_sections.hpp"
#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::rtc {
namespace {

struct Label {
  std::string kind;
  std::string mid;
};

// ssrc -> the kind and mid of the section that lists it.
std::map<std::uint64_t, Label> labels_of(std::string_view sdp) {
  std::map<std::uint64_t, Label> labels;
  for (std::string_view section : calls::media_sections(sdp)) {
    Label label;
    std::vector<std::uint64_t> ssrcs;
    for (std::string_view line : calls::sdp_lines(section)) {
      // In "m=video 9 ..." the space is at 7, so five characters from position 2 give "video".
      if (line.starts_with("m=")) label.kind = std::string(line.substr(2, line.find(' ') - 2));
      if (line.starts_with("a=mid:")) label.mid = std::string(line.substr(6));
      if (line.starts_with("a=ssrc:")) {
        std::uint64_t ssrc = 0;
        const std::string_view digits = line.substr(7);
        // Parsing stops at the first non-digit, so "1234 cname:x" gives 1234; a line without
        // leading digits is ignored.
        if (std::from_chars(digits.data(), digits.data() + digits.size(), ssrc).ec == std::errc{}) {
          ssrcs.push_back(ssrc);
        }
      }
    }
    // Stored only after the whole section is read, so a mid line below the ssrc lines still
    // counts. An ssrc listed in two sections takes the later one.
    for (std::uint64_t ssrc : ssrcs) labels.insert_or_assign(ssrc, label);
  }
  return labels;
}

}  // namespace

void label_streams(nlohmann::json& report, std::string_view local_sdp,
                   std::string_view remote_sdp) {
  const auto local = labels_of(local_sdp);
  const auto remote = labels_of(remote_sdp);
  for (nlohmann::json& object : report) {
    const std::string type = object.value("type", "");
    if (type != "inbound-rtp" && type != "outbound-rtp") continue;
    const auto& labels = type == "inbound-rtp" ? remote : local;
    if (!object.contains("ssrc") || !object["ssrc"].is_number_unsigned()) continue;
    auto found = labels.find(object["ssrc"].get<std::uint64_t>());
    if (found == labels.end()) continue;
    object["kind"] = found->second.kind;
    object["mid"] = found->second.mid;
  }
}

}  // namespace ruvovi::rtc
