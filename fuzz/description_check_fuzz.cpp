// Descriptions and candidates of any bytes, checked before they would reach
// webrtcbin: accepted or refused with a text, the mids of the sections read, and
// every reading and rewriting of a remote description run on it: the codecs an
// answer keeps, bare rejected sections filled in, the sections that send to us,
// the BUNDLE group, and the codec a sender picks from each section.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calls/rtc/bundled_sections.hpp"
#include "calls/rtc/description_check.hpp"
#include "calls/rtc/receivable_codecs.hpp"
#include "calls/rtc/rejected_sections.hpp"
#include "calls/rtc/remote_senders.hpp"
#include "calls/rtc/send_codecs.hpp"
#include "calls/sdp/media_sections.hpp"
#include "core/text.hpp"

using namespace ruvovi::rtc;

namespace {

bool hex_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return ruvovi::hex_digit_value(c) >= 0; });
}

// A picked codec's payload type is RTP's, and an H.264 profile-level-id, which goes into
// caps text, is six hex digits and nothing else.
void check_sendable_codecs(std::string_view sdp) {
  for (std::string_view section : ruvovi::calls::media_sections(sdp)) {
    for (MediaKind kind : {MediaKind::Audio, MediaKind::Video}) {
      const auto codec = sendable_codec(kind, section);
      if (!codec) continue;
      if (codec->payload < 0 || codec->payload > 127) __builtin_trap();
      if (codec->encoder != EncoderKind::H264) continue;
      if (codec->profile_level_id.size() != 6 || !hex_digits(codec->profile_level_id) ||
          !h264_encoder_profile(codec->profile_level_id)) {
        __builtin_trap();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto checked = check_session_description(text); !checked && checked.error().empty()) {
    __builtin_trap();
  }
  (void)check_candidate(text);
  (void)media_section_mids(text);
  (void)with_receivable_codecs(text);
  (void)with_rejected_sections_completed(text);
  (void)remote_senders(text);
  (void)bundle_mids(text);
  check_sendable_codecs(text);
  return 0;
}
