/*
 * Reads a description in one pass: each m-line opens a section, and the attribute lines after it
 * fill that section in. Lines ahead of the first m-line are skipped. Sections are filtered by
 * kind, port and direction only at the end, so an m-line index also counts the sections that are
 * dropped.
 */
#include "calls/rtc/remote_senders.hpp"

#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::rtc {
namespace {

struct SenderSection {
  RemoteSender sender;
  bool has_port = false;
  // A section that states no direction is sendrecv, SDP's default.
  bool sends = true;
};

SenderSection section_of(std::string_view media_line, std::size_t mline) {
  SenderSection section;
  section.sender.mline = mline;
  if (media_line.starts_with("m=audio ")) section.sender.kind = MediaKind::Audio;
  if (media_line.starts_with("m=video ")) section.sender.kind = MediaKind::Video;
  const std::size_t start = media_line.find(' ');
  if (start != std::string_view::npos) {
    // In "m=video 9 UDP/TLS/RTP/SAVPF 96" the spaces are at 7 and 9, so one character from 8 is
    // taken: "9".
    const std::string_view port =
        media_line.substr(start + 1, media_line.find(' ', start + 1) - start - 1);
    section.has_port = !port.empty() && port != "0";
  }
  return section;
}

// "<stream> <track>": the track id, when there is one.
std::optional<std::string> msid_track(std::string_view value) {
  const std::size_t space = value.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view track = value.substr(space + 1);
  while (track.starts_with(' ')) track.remove_prefix(1);
  // "s1 t1" gives "t1", and so does "s1 t1 x"; "s1" alone gives none.
  track = track.substr(0, track.find(' '));
  if (track.empty()) return std::nullopt;
  return std::string(track);
}

void read_attribute(SenderSection& section, std::string_view line) {
  if (line.starts_with("a=mid:")) section.sender.mid = std::string(line.substr(6));
  // The first msid that names a track wins; for the mid and the direction the last line does.
  if (line.starts_with("a=msid:") && !section.sender.track_id) {
    section.sender.track_id = msid_track(line.substr(7));
  }
  if (line == "a=recvonly" || line == "a=inactive") section.sends = false;
  if (line == "a=sendrecv" || line == "a=sendonly") section.sends = true;
}

}  // namespace

std::vector<RemoteSender> remote_senders(std::string_view sdp) {
  std::vector<SenderSection> sections;
  for (std::string_view line : calls::sdp_lines(sdp)) {
    if (line.starts_with("m=")) {
      sections.push_back(section_of(line, sections.size()));
    } else if (!sections.empty()) {
      read_attribute(sections.back(), line);
    }
  }
  std::vector<RemoteSender> senders;
  for (SenderSection& section : sections) {
    if (section.sender.kind == MediaKind::Unknown || !section.has_port || !section.sends) continue;
    senders.push_back(std::move(section.sender));
  }
  return senders;
}

}  // namespace ruvovi::rtc
