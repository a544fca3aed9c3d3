#include "calls/rtc/unread_bus.hpp"

namespace ruvovi::rtc {

void discard_bus_messages(GstElement* pipeline) {
  // A sync handler that drops every message keeps the elements alive, with their sockets and
  // threads; a flushing bus frees each message as it is posted.
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
  gst_bus_set_flushing(bus, TRUE);
  gst_object_unref(bus);
}

}  // namespace ruvovi::rtc
