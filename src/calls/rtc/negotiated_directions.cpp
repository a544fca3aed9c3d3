/*
 * Collects one record per m= section of an answer, then turns the records into a map from mid to
 * direction. Position decides what a direction attribute means: before the first m= line it sets
 * the session default, after that it belongs to the latest section. The map is built only after
 * the last line has been read, when each section's attributes are known.
 */
#include "calls/rtc/negotiated_directions.hpp"

#include <optional>
#include <vector>

#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::rtc {
namespace {

std::optional<TransceiverDirection> direction_attribute(std::string_view line) {
  if (line == "a=sendrecv") return TransceiverDirection::SendRecv;
  if (line == "a=sendonly") return TransceiverDirection::SendOnly;
  if (line == "a=recvonly") return TransceiverDirection::RecvOnly;
  if (line == "a=inactive") return TransceiverDirection::Inactive;
  return std::nullopt;
}

TransceiverDirection seen_from_the_offerer(TransceiverDirection direction) {
  if (direction == TransceiverDirection::SendOnly) return TransceiverDirection::RecvOnly;
  if (direction == TransceiverDirection::RecvOnly) return TransceiverDirection::SendOnly;
  return direction;
}

// "m=audio 0 ..." is a section the answer rejected.
bool rejected_media_line(std::string_view media_line) {
  // The text after the first space must start with "0 ", trailing space included, so the whole
  // port is compared: "m=audio 9 ..." does not match.
  const std::size_t port = media_line.find(' ');
  return port != std::string_view::npos && media_line.substr(port + 1).starts_with("0 ");
}

struct AnsweredSection {
  std::optional<std::string> mid;
  std::optional<TransceiverDirection> direction;
  bool rejected = false;
};

}  // namespace

std::map<std::string, TransceiverDirection> negotiated_directions(std::string_view answer,
                                                                  bool answered_by_us) {
  // SDP takes sendrecv where no direction attribute is given.
  TransceiverDirection session_default = TransceiverDirection::SendRecv;
  std::vector<AnsweredSection> sections;
  for (std::string_view line : calls::sdp_lines(answer)) {
    if (line.starts_with("m=")) {
      sections.push_back({std::nullopt, std::nullopt, rejected_media_line(line)});
    } else if (auto direction = direction_attribute(line)) {
      if (sections.empty()) {
        session_default = *direction;
      } else {
        sections.back().direction = direction;
      }
    } else if (!sections.empty() && !sections.back().mid && line.starts_with("a=mid:")) {
      // The first mid of a section stays, whereas a later direction line replaces an earlier one.
      sections.back().mid = std::string(line.substr(6));
    }
  }
  std::map<std::string, TransceiverDirection> directions;
  for (const AnsweredSection& section : sections) {
    if (!section.mid) continue;
    // With a session-level a=recvonly and no direction in the section, the other side's answer
    // gives RecvOnly here and SendOnly in the map.
    const TransceiverDirection written = section.direction.value_or(session_default);
    directions[*section.mid] = section.rejected
                                   ? TransceiverDirection::Stopped
                                   : (answered_by_us ? written : seen_from_the_offerer(written));
  }
  return directions;
}

}  // namespace ruvovi::rtc
