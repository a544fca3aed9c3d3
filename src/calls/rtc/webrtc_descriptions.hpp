#pragma once
// The session descriptions webrtcbin holds or creates, as our layer's.
#include <optional>
#include <string>

#include "calls/rtc/types.hpp"

using GstElement = struct _GstElement;
using GstWebRTCSessionDescription = struct _GstWebRTCSessionDescription;

namespace ruvovi::rtc {

std::string sdp_text(const GstWebRTCSessionDescription& description);

// The description under a webrtcbin property ("current-local-description" …), if it holds one.
std::optional<SessionDescription> description_property(GstElement* webrtc, const char* property);

struct CurrentDescriptions {
  std::string local;
  std::string remote;
};
// Read before the statistics are asked for: webrtcbin answers them under its own lock.
CurrentDescriptions current_descriptions(GstElement* webrtc);

}  // namespace ruvovi::rtc
