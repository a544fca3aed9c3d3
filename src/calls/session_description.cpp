/*
 * Converts between WebRTC's session description and the Sdp record; only the direction from Sdp
 * can fail.
 */
#include "calls/session_description.hpp"

#include "calls/rtc/description_check.hpp"

namespace ruvovi::calls {

Sdp sdp_from_description(const rtc::SessionDescription& description) {
  return Sdp{std::string(rtc::sdp_type_text(description.type)), description.sdp};
}

Result<rtc::SessionDescription> description_from_sdp(const Sdp& sdp) {
  rtc::SdpType type;
  if (sdp.type == "answer") {
    type = rtc::SdpType::Answer;
  } else if (sdp.type == "offer") {
    type = rtc::SdpType::Offer;
  } else {
    return fail("invalid-sdp-type");
  }
  // The type is settled before the text is checked, so a record with both wrong reports
  // "invalid-sdp-type".
  if (auto checked = rtc::check_session_description(sdp.sdp); !checked) {
    return fail(std::move(checked.error()));
  }
  return rtc::SessionDescription{type, sdp.sdp};
}

}  // namespace ruvovi::calls
