/*
 * Cuts SDP text into views that run from one m= line to the next, so the caller's text must
 * outlive the result.
 */
#include "calls/sdp/media_sections.hpp"

#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::calls {

std::vector<std::string_view> media_sections(std::string_view sdp) {
  std::vector<std::string_view> sections;
  const char* start = nullptr;
  for (std::string_view piece : sdp_pieces(sdp)) {
    if (!piece.starts_with("m=")) continue;
    if (start) sections.emplace_back(start, piece.data() - start);
    start = piece.data();
  }
  // No later m= line closes the last section, so it runs to the end of the text.
  if (start) sections.emplace_back(start, sdp.data() + sdp.size() - start);
  return sections;
}

}  // namespace ruvovi::calls
