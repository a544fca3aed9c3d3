#pragma once
// webrtcbin 1.22 lets a negotiated transceiver change direction only to inactive ("transceiver
// direction changes are not implemented"), so a section paused by either side could never send
// again. Forgetting an inactive transceiver's negotiated direction before an answer is applied
// lets the answer set it up as it does a new one (rtc/ only).
#include <gst/webrtc/webrtc.h>

namespace ruvovi::rtc {

// Every transceiver of `webrtc` whose negotiated direction is inactive is made to look never
// negotiated. Does nothing where the transceiver's layout is not the one it knows.
void forget_inactive_directions(GstElement* webrtc);

}  // namespace ruvovi::rtc
