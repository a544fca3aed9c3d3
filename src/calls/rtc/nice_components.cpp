/*
 * Looks inside webrtcbin for its libnice parts: the nicesrc elements, whose stream and component
 * numbers it lists, and the agent behind the ICE object.
 */
#include "calls/rtc/nice_components.hpp"

#include <cstring>

namespace ruvovi::rtc {
namespace {

bool is_network_source(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory && std::strcmp(GST_OBJECT_NAME(factory), "nicesrc") == 0;
}

}  // namespace

std::vector<NiceComponent> receiving_components(GstElement* webrtc) {
  std::vector<NiceComponent> found;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(webrtc));
  GValue item = G_VALUE_INIT;
  bool more = true;
  while (more) {
    switch (gst_iterator_next(it, &item)) {
      case GST_ITERATOR_OK: {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (is_network_source(element)) {
          NiceComponent c;
          g_object_get(element, "stream", &c.stream, "component", &c.component, nullptr);
          found.push_back(c);
        }
        // The value holds a reference to the element, and the reset drops it before the next step.
        g_value_reset(&item);
        break;
      }
      case GST_ITERATOR_RESYNC:
        // The bin changed during the walk and iteration starts over, so keeping earlier finds
        // would list them twice.
        found.clear();
        gst_iterator_resync(it);
        break;
      default:
        more = false;
        break;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return found;
}

NiceAgent* nice_agent_of(GstElement* webrtc) {
  GObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (!ice) return nullptr;
  NiceAgent* agent = nullptr;
  // An ICE object without an "agent" property gives nullptr.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
    // g_object_get adds a reference, which passes to the caller; the one on the ICE object is
    // dropped here.
    g_object_get(ice, "agent", &agent, nullptr);
  }
  g_object_unref(ice);
  return agent;
}

}  // namespace ruvovi::rtc
