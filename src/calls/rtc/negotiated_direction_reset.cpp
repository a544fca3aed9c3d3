#include "calls/rtc/negotiated_direction_reset.hpp"

#include "calls/rtc/transceiver_senders.hpp"

namespace ruvovi::rtc {
namespace {

// The start of webrtcbin 1.22's transceiver instance, which it does not publish. The fields
// before the negotiated direction are compared with the object's own properties before it is
// written; its "current-direction" property gives the wanted direction, not this field.
struct TransceiverLayout {
  GstObject parent;
  guint mline;
  gchar* mid;
  gboolean stopped;
  GstWebRTCRTPSender* sender;
  GstWebRTCRTPReceiver* receiver;
  GstWebRTCRTPTransceiverDirection direction;
  GstWebRTCRTPTransceiverDirection current_direction;
};

bool layout_matches(GstWebRTCRTPTransceiver* transceiver, const TransceiverLayout& fields) {
  guint mline = 0;
  gchar* mid = nullptr;
  GstWebRTCRTPSender* sender = nullptr;
  GstWebRTCRTPReceiver* receiver = nullptr;
  GstWebRTCRTPTransceiverDirection direction = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_NONE;
  g_object_get(transceiver, "mlineindex", &mline, "mid", &mid, "sender", &sender, "receiver",
               &receiver, "direction", &direction, nullptr);
  // The pointers first: the copy's mid is read only once the layout is known to hold.
  const bool same = fields.sender == sender && fields.receiver == receiver &&
                    fields.mline == mline && fields.direction == direction &&
                    g_strcmp0(fields.mid, mid) == 0;
  g_free(mid);
  if (sender) gst_object_unref(sender);
  if (receiver) gst_object_unref(receiver);
  return same;
}

}  // namespace

void forget_inactive_directions(GstElement* webrtc) {
  std::vector<GstWebRTCRTPTransceiver*> list = list_transceivers(webrtc);
  for (GstWebRTCRTPTransceiver* transceiver : list) {
    auto* fields = reinterpret_cast<TransceiverLayout*>(transceiver);
    if (layout_matches(transceiver, *fields) &&
        fields->current_direction == GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE) {
      fields->current_direction = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_NONE;
    }
  }
  drop_transceivers(list);
}

}  // namespace ruvovi::rtc
