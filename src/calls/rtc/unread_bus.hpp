#pragma once
// Pipelines whose bus nobody reads.
#include <gst/gst.h>

namespace ruvovi::rtc {

// Drops the bus's messages, queued and later. A pipeline clears the flag when it leaves the
// NULL state, so this runs once the pipeline has started.
void discard_bus_messages(GstElement* pipeline);

}  // namespace ruvovi::rtc
