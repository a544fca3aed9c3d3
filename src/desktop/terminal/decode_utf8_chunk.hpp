#pragma once
#include <string>
#include <string_view>

namespace ruvovi::terminal {

// The text to emit for one read of terminal output. A character cut short at the
// end waits in `carry` for the next read; any other ill-formed bytes become U+FFFD
// (one per maximal subpart) and nothing is carried.
std::string decode_utf8_chunk(std::string& carry, std::string_view bytes);

}  // namespace ruvovi::terminal
