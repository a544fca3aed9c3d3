#pragma once
// What the peer connection needs to wrap webrtcbin's data channels (rtc/ only).
#include <gst/webrtc/webrtc.h>

#include <memory>

#include "calls/rtc/data_channel.hpp"

namespace ruvovi::rtc {

// Takes a new reference to the channel.
std::shared_ptr<DataChannel> wrap_data_channel(GstWebRTCDataChannel* channel);

// The transport under the channel is gone: it reports closed now and refuses sends.
void end_data_channel(DataChannel& channel);

}  // namespace ruvovi::rtc
