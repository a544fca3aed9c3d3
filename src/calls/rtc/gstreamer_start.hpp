#pragma once
// Starts GStreamer once for the process and checks that every element calls need is there.
#include "core/result.hpp"

namespace ruvovi::rtc {

// Fails with the names of the missing elements. GStreamer's own debug output stays off unless
// GST_DEBUG asks for it.
Result<void> start_gstreamer();

}  // namespace ruvovi::rtc
