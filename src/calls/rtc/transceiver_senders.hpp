#pragma once
// The senders of one peer's transceivers (rtc/ only): the branches this side added, their
// numbers on a remote offer's m-line, and the stop that webrtcbin 1.22 lacks.
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calls/rtc/measured_media.hpp"
#include "calls/rtc/rtp_sender.hpp"
#include "calls/rtc/stats_outbound.hpp"
#include "calls/rtc/types.hpp"

namespace ruvovi::rtc {

class SendBranch;

class TransceiverSenders {
 public:
  TransceiverSenders(GstElement* pipeline, GstElement* webrtc);
  ~TransceiverSenders();

  // The same sender for a transceiver's whole life.
  std::shared_ptr<RtpSender> sender_for(GstWebRTCRTPTransceiver* transceiver);
  // A new transceiver; webrtcbin puts it on a free m-line of the track's kind in the remote's
  // pending offer, if there is one, which then gives it its payload type and extension ids.
  Result<std::shared_ptr<RtpSender>> add(std::shared_ptr<MediaTrack> track,
                                         TransceiverDirection direction,
                                         const std::string& stream_id);
  // Nothing more leaves and nothing more is taken: from the next description on, its section
  // is rejected.
  void stop(GstWebRTCRTPTransceiver* transceiver);
  // After a local description each branch takes its ids, mid and payload type from its section
  // of it; after a remote one again, now that webrtcbin has placed the transceivers.
  void description_applied(bool local, std::string_view sdp);
  // A stopped transceiver's section is rejected (port 0), but the one with mid `transport`,
  // which the BUNDLE transport began on, only with the others; each sending section names its
  // stream and track: "a=msid:<stream id> <track id>".
  std::string with_sections_shaped(std::string_view sdp,
                                   const std::optional<std::string>& transport);
  // What each branch sends, by its ssrc.
  std::map<std::uint32_t, SentStream> sent_streams();
  // The track frames of each branch that carries a track.
  MeasuredMedia measured_media();

 private:
  void answer_with_offered_numbers(SendBranch& branch);
  static std::vector<GstWebRTCRTPTransceiver*> section_owners(
      const std::vector<std::string_view>& sections, std::vector<GstWebRTCRTPTransceiver*>& list);

  GstElement* pipeline_;
  GstElement* webrtc_;
  std::mutex mutex_;
  std::string last_local_;
  std::string last_remote_;
  std::vector<std::pair<GstWebRTCRTPTransceiver*, std::shared_ptr<RtpSender>>> senders_;
};

// webrtcbin's transceivers, in its order, each with a reference the caller drops.
std::vector<GstWebRTCRTPTransceiver*> list_transceivers(GstElement* webrtc);
void drop_transceivers(std::vector<GstWebRTCRTPTransceiver*>& list);

}  // namespace ruvovi::rtc
