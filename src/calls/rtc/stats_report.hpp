#pragma once
// webrtcbin's statistics structure as WebRTC statistics objects.
#include <gst/gst.h>

#include <nlohmann/json.hpp>

namespace ruvovi::rtc {

// An array of objects: "type" (as WebRTC names it, e.g. "inbound-rtp"), "id" and every other
// field with its dashed name turned to camelCase.
nlohmann::json stats_report(const GstStructure* stats);

}  // namespace ruvovi::rtc
