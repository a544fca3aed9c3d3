/*
 * Cuts text into views of the caller's buffer; sdp_lines trims what sdp_pieces cuts, so both split
 * at the same places.
 */
#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::calls {

std::vector<std::string_view> sdp_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    // Counting the line feed in the length keeps it in the piece and makes each pass consume at
    // least one character.
    const std::size_t length = feed == std::string_view::npos ? text.size() : feed + 1;
    pieces.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return pieces;
}

std::vector<std::string_view> sdp_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view piece : sdp_pieces(text)) {
    if (piece.ends_with('\n')) {
      piece.remove_suffix(1);
      // Takes one carriage return at most, and only before a line feed.
      if (piece.ends_with('\r')) piece.remove_suffix(1);
    }
    lines.push_back(piece);
  }
  return lines;
}

std::string_view without_line_end(std::string_view piece) {
  while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.remove_suffix(1);
  return piece;
}

}  // namespace ruvovi::calls
