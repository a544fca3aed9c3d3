#include "calls/sdp/candidates_in_sdp.hpp"

#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::calls {

Sdp add_candidates_to_sdp(const Sdp& description, std::span<const Candidate> candidates) {
  constexpr std::string_view kMid = "a=mid:";
  std::string out;
  out.reserve(description.sdp.size() + candidates.size() * 128);
  for (std::string_view line : sdp_lines(description.sdp)) {
    out.append(line).append("\r\n");
    if (!line.starts_with(kMid)) continue;
    const std::string_view mid = line.substr(kMid.size());
    for (const Candidate& candidate : candidates) {
      if (candidate.sdp_mid && *candidate.sdp_mid == mid) {
        out.append("a=").append(candidate.candidate).append("\r\n");
      }
    }
  }
  return Sdp{description.type, std::move(out)};
}

}  // namespace ruvovi::calls
