#pragma once
// The libnice side of webrtcbin: its agent and the ICE components it receives on.
#include <gst/gst.h>
#include <nice/agent.h>

#include <vector>

namespace ruvovi::rtc {

struct NiceComponent {
  guint stream = 0;
  guint component = 0;
};

std::vector<NiceComponent> receiving_components(GstElement* webrtc);

// A new reference to webrtcbin's libnice agent, or nullptr.
NiceAgent* nice_agent_of(GstElement* webrtc);

}  // namespace ruvovi::rtc
