#pragma once
// Session descriptions between WebRTC's form and the `Sdp` record the interface exchanges.
#include "calls/rtc/types.hpp"
#include "calls/signalling.hpp"

namespace ruvovi::calls {

Sdp sdp_from_description(const rtc::SessionDescription& description);

// Only "offer" and "answer": else "invalid-sdp-type"; text WebRTC cannot parse fails with
// "Failed to parse sdp: ...".
Result<rtc::SessionDescription> description_from_sdp(const Sdp& sdp);

}  // namespace ruvovi::calls
