#pragma once
// The ICE transports' selected pairs read from libnice, as the statistics objects webrtcbin 1.22
// leaves out when no RTP stream runs over a transport (a data-only call).
#include <gst/gst.h>

#include <nlohmann/json.hpp>

namespace ruvovi::rtc {

// A "transport", "candidate-pair", "local-candidate" and "remote-candidate" object for each
// receiving component with a selected pair, added when the report holds no transport.
void add_selected_pairs(nlohmann::json& report, GstElement* webrtc);

}  // namespace ruvovi::rtc
