// SDP text of any bytes through the rules that rewrite and read it: header-extension
// ids rewritten twice on one peer's table, candidates written after their mids,
// rtpmap lines and media sections read. The input is the description, then after
// a NUL byte the candidates, one "<mid> <candidate>" a line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calls/sdp/candidates_in_sdp.hpp"
#include "calls/sdp/media_sections.hpp"
#include "calls/sdp/rtpmap.hpp"
#include "calls/sdp/sdp_lines.hpp"
#include "calls/sdp/sfu_header_extensions.hpp"

using namespace ruvovi::calls;

namespace {

std::vector<Candidate> candidates_of(std::string_view text) {
  std::vector<Candidate> candidates;
  for (std::string_view line : sdp_lines(text)) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) {
      candidates.push_back({std::string(line), std::nullopt, std::nullopt});
    } else {
      candidates.push_back(
          {std::string(line.substr(space + 1)), std::string(line.substr(0, space)), 0});
    }
  }
  return candidates;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto nul = input.find('\0');
  const std::string_view sdp = input.substr(0, nul);
  const std::string_view candidate_text =
      nul == std::string_view::npos ? "" : input.substr(nul + 1);

  ExtensionIds ids;
  if (auto rewritten = rewrite_sfu_header_extensions(ids, sdp)) {
    (void)rewrite_sfu_header_extensions(ids, *rewritten);
  }

  const auto candidates = candidates_of(candidate_text);
  const Sdp with = add_candidates_to_sdp(Sdp{"offer", std::string(sdp)}, candidates);
  if (!with.sdp.empty() && !with.sdp.ends_with("\r\n")) __builtin_trap();

  for (std::string_view line : sdp_lines(sdp)) {
    if (auto map = rtpmap_of(line); map && (map->payload_type < 0 || map->payload_type > 127)) {
      __builtin_trap();
    }
  }
  std::size_t pieces = 0;
  for (std::string_view piece : sdp_pieces(sdp)) pieces += piece.size();
  if (pieces != sdp.size()) __builtin_trap();  // the pieces are the whole text
  (void)media_sections(sdp);
  return 0;
}
