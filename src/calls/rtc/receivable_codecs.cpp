/*
 * Rewrites a session description so that its audio and video sections list only codecs named in
 * kDecoded and the rtx payloads that repair them. Text before the first m= line is copied, and the
 * rest is grouped into sections. For each section, kept_payloads picks the payload types, then
 * filtered rebuilds the m= line and leaves out attributes of the other types. The sections hold
 * views into the input text, which must stay alive until the output is built.
 */
#include "calls/rtc/receivable_codecs.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "calls/sdp/rtpmap.hpp"
#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::rtc {
namespace {

constexpr std::array<std::string_view, 4> kDecoded = {"vp8", "vp9", "h264", "opus"};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    if (end > start) out.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The payload type an "a=rtpmap:", "a=fmtp:" or "a=rtcp-fb:" line is about.
std::optional<std::string_view> payload_of(std::string_view line) {
  // "a=fmtp:97 apt=96" gives "97". A line with another prefix gives nothing, which filtered takes
  // as a reason to keep it.
  for (std::string_view prefix : {"a=rtpmap:", "a=fmtp:", "a=rtcp-fb:"}) {
    if (line.starts_with(prefix)) {
      std::string_view rest = line.substr(prefix.size());
      return rest.substr(0, rest.find(' '));
    }
  }
  return std::nullopt;
}

struct CodecSection {
  std::vector<std::string_view> pieces;  // the m= line first
};

// Only payload types with an rtpmap line can be kept. With 96 as VP8, 97 as rtx for 96, 98 as AV1
// and 99 as rtx for 98, the result is 96 and 97.
std::set<std::string> kept_payloads(const CodecSection& section) {
  std::map<std::string, std::string> names;    // payload type to lower-case encoding name
  std::map<std::string, std::string> repairs;  // rtx payload type to the type it repairs
  for (std::string_view piece : section.pieces) {
    const std::string_view line = calls::without_line_end(piece);
    if (const auto map = calls::rtpmap_of(line)) {
      names[std::to_string(map->payload_type)] = lower(map->encoding);
    } else if (line.starts_with("a=fmtp:")) {
      const auto parts = words(line.substr(7));
      if (parts.size() < 2) continue;
      // apt is looked for in the first word after the payload type, and its value ends at a
      // semicolon: "apt=96;rtx-time=3000" gives 96.
      const std::size_t apt = parts[1].find("apt=");
      if (apt == std::string_view::npos) continue;
      std::string_view target = parts[1].substr(apt + 4);
      repairs[std::string(parts[0])] = std::string(target.substr(0, target.find(';')));
    }
  }
  std::set<std::string> kept;
  for (const auto& [payload, name] : names) {
    if (std::find(kDecoded.begin(), kDecoded.end(), name) != kDecoded.end()) kept.insert(payload);
  }
  // A second pass, because whether an rtx type stays depends on the complete set of decoded types,
  // and its target may sort after it.
  for (const auto& [payload, name] : names) {
    if (name == "rtx" && repairs.contains(payload) && kept.contains(repairs[payload])) {
      kept.insert(payload);
    }
  }
  return kept;
}

std::string filtered(const CodecSection& section) {
  const std::string_view media_line = calls::without_line_end(section.pieces.front());
  const auto parts = words(media_line);
  // Other media, such as a data channel's m=application, and m= lines without a format pass
  // through unchanged.
  if (parts.size() < 4 ||
      !(media_line.starts_with("m=audio") || media_line.starts_with("m=video"))) {
    std::string out;
    for (std::string_view piece : section.pieces) out += piece;
    return out;
  }
  const std::set<std::string> kept = kept_payloads(section);
  std::string line = std::string(parts[0]);
  line += ' ';
  // Port 0 rejects a section in which nothing can be decoded. The section itself stays, because
  // answers match offers by position: "m=video 9 UDP/TLS/RTP/SAVPF 98 99" becomes "m=video 0
  // UDP/TLS/RTP/SAVPF 98".
  line += kept.empty() ? std::string_view("0") : parts[1];
  line += ' ';
  line += parts[2];
  std::size_t listed = 0;
  for (std::size_t i = 3; i < parts.size(); ++i) {
    // Kept formats stay in their original order, which expresses preference.
    if (!kept.empty() && !kept.contains(std::string(parts[i]))) continue;
    if (kept.empty() && listed > 0) break;  // a rejected section keeps one format
    line += ' ';
    line += parts[i];
    ++listed;
  }
  std::string out = line + "\r\n";
  for (std::size_t i = 1; i < section.pieces.size(); ++i) {
    const auto payload = payload_of(calls::without_line_end(section.pieces[i]));
    // "a=rtcp-fb:*" applies to every payload type, so it stays whatever was removed.
    if (payload && *payload != "*" && !kept.contains(std::string(*payload))) continue;
    out += section.pieces[i];
  }
  return out;
}

}  // namespace

std::string with_receivable_codecs(std::string_view sdp) {
  std::string out;
  std::vector<CodecSection> sections;
  for (std::string_view piece : calls::sdp_pieces(sdp)) {
    // Each m= line opens a section, so pieces.front() in filtered always exists and is that line.
    if (piece.starts_with("m=")) sections.push_back({});
    if (sections.empty()) {
      out += piece;
    } else {
      sections.back().pieces.push_back(piece);
    }
  }
  for (const CodecSection& section : sections) out += filtered(section);
  return out;
}

}  // namespace ruvovi::rtc
