/*
 * Copies a description through and writes the missing ICE and DTLS lines behind each rejected
 * section. The session part ahead of the first section is copied as it is, and a description
 * without media sections comes back unchanged.
 */
#include "calls/rtc/rejected_sections.hpp"

#include <array>
#include <vector>

#include "calls/sdp/media_sections.hpp"
#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::rtc {
namespace {

constexpr std::array<std::string_view, 3> kNeeded = {"a=ice-ufrag:", "a=ice-pwd:", "a=setup:"};

bool is_rejected_section(std::string_view section) {
  const std::string_view media_line = calls::sdp_lines(section).front();
  const std::size_t port = media_line.find(' ');
  // In "m=audio 0 UDP/TLS/RTP/SAVPF 111" the text after the first space starts with "0 "; with
  // port 9 it does not.
  if (port == std::string_view::npos || !media_line.substr(port + 1).starts_with("0 ")) {
    return false;
  }
  for (std::string_view line : calls::sdp_lines(section)) {
    // Port 0 together with this attribute offers the section inside a bundle; it is not a
    // rejection.
    if (line == "a=bundle-only") return false;
  }
  return true;
}

std::string_view first_line(std::string_view text, std::string_view prefix) {
  for (std::string_view line : calls::sdp_lines(text)) {
    if (line.starts_with(prefix)) return line;
  }
  return {};
}

}  // namespace

std::string with_rejected_sections_completed(std::string_view sdp) {
  const std::vector<std::string_view> sections = calls::media_sections(sdp);
  if (sections.empty()) return std::string(sdp);
  std::string out(sdp.substr(0, static_cast<std::size_t>(sections.front().data() - sdp.data())));
  for (std::string_view section : sections) {
    out += section;
    if (!is_rejected_section(section)) continue;
    if (!out.ends_with('\n')) out += "\r\n";
    for (std::string_view needed : kNeeded) {
      if (!first_line(section, needed).empty()) continue;
      // The search covers the whole description from its start, so a session-level line comes
      // before any section's. A line found nowhere is left out.
      const std::string_view given = first_line(sdp, needed);
      if (!given.empty()) out += std::string(given) + "\r\n";
    }
  }
  return out;
}

}  // namespace ruvovi::rtc
