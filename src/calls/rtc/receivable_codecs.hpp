#pragma once
// Our answers offer back only what the receive path depayloads and decodes.
#include <string>
#include <string_view>

namespace ruvovi::rtc {

// In every audio and video section keeps the payload types of VP8, VP9, H.264 and Opus and
// the retransmission types that repair them, with their attribute lines; a section left with
// none is rejected (port 0, its first format number alone, no format attributes).
std::string with_receivable_codecs(std::string_view sdp);

}  // namespace ruvovi::rtc
