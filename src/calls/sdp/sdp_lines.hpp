#pragma once
// The two ways SDP text is cut into lines here: without line ends, or as pieces that keep them.
#include <string_view>
#include <vector>

namespace ruvovi::calls {

// Lines split at line feeds, a carriage return before the line feed removed; a final piece
// after the last line feed counts only when it is not empty.
std::vector<std::string_view> sdp_lines(std::string_view text);

// Pieces that each end just after a line feed; a final piece without one is kept when not empty.
std::vector<std::string_view> sdp_pieces(std::string_view text);

// A piece or line without the line feeds and carriage returns that end it.
std::string_view without_line_end(std::string_view piece);

}  // namespace ruvovi::calls
