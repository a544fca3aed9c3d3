#pragma once
// Description texts reworded by the tests.
#include <string>
#include <string_view>

#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::testing {

// The description with no candidate in it, as a trickling side sends it.
inline std::string without_candidates(const std::string& sdp) {
  std::string out;
  for (std::string_view line : calls::sdp_lines(sdp)) {
    if (line.starts_with("a=candidate:") || line.starts_with("a=end-of-candidates")) continue;
    out.append(line).append("\r\n");
  }
  return out;
}

}  // namespace ruvovi::testing
