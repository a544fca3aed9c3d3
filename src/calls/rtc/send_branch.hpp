#pragma once
// One sender's branch inside a peer's pipeline (rtc/ only): the track's frames into an encoder
// and a payloader of the codec the negotiation picked, into a webrtcbin sink pad bound to one
// transceiver.
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "calls/rtc/audio_sample_meter.hpp"
#include "calls/rtc/media_track.hpp"
#include "calls/rtc/send_codec_stage.hpp"
#include "calls/rtc/send_codecs.hpp"
#include "calls/rtc/video_frame_meter.hpp"

namespace ruvovi::rtc {

struct BranchPlace {
  GstElement* pipeline;
  GstElement* webrtc;
  GstWebRTCRTPTransceiverDirection direction = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
};

class SendBranch {
 public:
  static Result<std::unique_ptr<SendBranch>> create(const BranchPlace& place, std::string stream_id,
                                                    MediaKind kind);
  ~SendBranch();
  SendBranch(const SendBranch&) = delete;
  SendBranch& operator=(const SendBranch&) = delete;

  MediaKind kind() const { return kind_; }
  const std::string& stream_id() const { return stream_id_; }
  GstWebRTCRTPTransceiver* transceiver() const { return transceiver_; }
  // The track's frames come here from now on; detach before the track or branch goes.
  void attach(MediaTrack& track);
  void detach(MediaTrack& track);
  // Drops whatever is still on its way; nothing more leaves.
  void cut();
  // Ids and mid from this transceiver's section of a local description; the codec from the
  // section of the description whose order rules (the answer), which may be the same.
  void apply_section(std::string_view section, std::string_view codecs);
  // Links the payloader to webrtcbin once a local description names the transceiver; until
  // then offers and answers list the transceiver's codecs, not the payloader's one.
  void connect();
  ExtensionIdMap extension_ids() const;
  // The ssrc the payloader writes into the packets it sends.
  std::uint32_t ssrc() const;
  SendCodec codec() const;
  // The encoder's target rate from a sender's cap; 0 means none.
  void set_max_bitrate(std::uint64_t max_bitrate_bps);
  // An audio branch's track frames as they come, before the encoder.
  AudioMeterReading source_reading() const { return source_meter_.reading(); }
  // A video branch's track frames as they come, and the frames its encoder gave.
  VideoMeterReading video_source_reading() const { return video_source_meter_.reading(); }
  VideoMeterReading encoded_reading() const { return encoded_meter_.reading(); }

 private:
  class VideoInput;
  class AudioInput;
  SendBranch(MediaKind kind, std::string stream_id, GstElement* pipeline, GstElement* webrtc);
  Result<void> build();
  Result<void> link(const BranchPlace& place);
  Result<std::unique_ptr<CodecStage>> make_stage(const SendCodec& codec);
  void use_codec(const SendCodec& codec);
  static GstPadProbeReturn swap_before_frame(GstPad* pad, GstPadProbeInfo*, gpointer swap);
  const CodecStage* retired_stage_fed_by(GstPad* input) const;
  void link_output(CodecStage& stage);
  void set_payloader_extensions(GstElement* payloader, const ExtensionIdMap& ids);
  void apply_mid(const std::string& mid);
  GstCaps* preferences() const;
  GstElement* stage_payloader() const;
  std::pair<int, int> frame_size() const;

  MediaKind kind_;
  std::string stream_id_;
  GstElement* pipeline_;
  GstElement* webrtc_;
  std::vector<GstElement*> inputs_;  // appsrc first, the element before the codec stage last
  GstPad* webrtc_pad_ = nullptr;
  GstWebRTCRTPTransceiver* transceiver_ = nullptr;
  std::atomic<bool> cut_{false};
  mutable std::mutex mutex_;  // the fields below
  std::unique_ptr<CodecStage> stage_;
  gulong hold_probe_ = 0;  // on stage_'s output until it is linked to webrtcbin
  bool connected_ = false;
  std::vector<std::unique_ptr<CodecStage>> retired_;  // replaced, still to be unlinked
  bool swap_pending_ = false;
  gulong swap_probe_ = 0;  // the pending swap's probe, once it is known
  std::vector<GstRTPHeaderExtension*> extensions_;
  std::uint64_t max_bitrate_bps_ = 0;
  std::unique_ptr<VideoInput> video_input_;
  std::unique_ptr<AudioInput> audio_input_;
  AudioSampleMeter source_meter_;
  VideoFrameMeter video_source_meter_;
  VideoFrameMeter encoded_meter_;
};

}  // namespace ruvovi::rtc
