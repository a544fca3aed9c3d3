#include "calls/rtc/extmap_allow_mixed.hpp"

#include <string_view>

#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::rtc {

std::string with_extmap_allow_mixed(std::string sdp) {
  bool has_extension = false, session_declares = false, in_media = false;
  std::size_t after_timing = std::string::npos, offset = 0;
  for (std::string_view piece : calls::sdp_pieces(sdp)) {
    if (piece.starts_with("m=")) in_media = true;
    if (piece.starts_with("a=extmap:")) has_extension = true;
    if (!in_media && piece.starts_with("a=extmap-allow-mixed") &&
        piece.substr(20).find_first_not_of("\r\n") == std::string_view::npos) {
      session_declares = true;
    }
    offset += piece.size();
    if (!in_media && piece.starts_with("t=")) after_timing = offset;
  }
  if (!has_extension || session_declares || after_timing == std::string::npos) return sdp;
  sdp.insert(after_timing, "a=extmap-allow-mixed\r\n");
  return sdp;
}

}  // namespace ruvovi::rtc
