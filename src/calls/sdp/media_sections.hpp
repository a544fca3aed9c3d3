#pragma once
// The media sections of SDP text: each m= line with the lines after it up to the next.
#include <string_view>
#include <vector>

namespace ruvovi::calls {

std::vector<std::string_view> media_sections(std::string_view sdp);

}  // namespace ruvovi::calls
