#include "calls/rtc/webrtc_descriptions.hpp"

#include <gst/webrtc/webrtc.h>

namespace ruvovi::rtc {
namespace {

std::string sdp_of(GstElement* webrtc, const char* property) {
  auto description = description_property(webrtc, property);
  return description ? std::move(description->sdp) : std::string();
}

}  // namespace

std::string sdp_text(const GstWebRTCSessionDescription& description) {
  gchar* text = gst_sdp_message_as_text(description.sdp);
  std::string sdp = text ? text : "";
  g_free(text);
  return sdp;
}

std::optional<SessionDescription> description_property(GstElement* webrtc, const char* property) {
  GstWebRTCSessionDescription* held = nullptr;
  g_object_get(webrtc, property, &held, nullptr);
  if (!held) return std::nullopt;
  SessionDescription description{
      held->type == GST_WEBRTC_SDP_TYPE_ANSWER ? SdpType::Answer : SdpType::Offer, sdp_text(*held)};
  gst_webrtc_session_description_free(held);
  return description;
}

CurrentDescriptions current_descriptions(GstElement* webrtc) {
  return {sdp_of(webrtc, "current-local-description"),
          sdp_of(webrtc, "current-remote-description")};
}

}  // namespace ruvovi::rtc
