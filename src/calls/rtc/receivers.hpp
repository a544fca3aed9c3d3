#pragma once
// The receiving side of a connection: one receiver per media section the remote sends on,
// made when a remote description is applied and fed once webrtcbin adds the section's pad
// (rtc/ only).
#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "calls/rtc/decode_branch.hpp"
#include "calls/rtc/measured_media.hpp"
#include "calls/rtc/playout_mixer.hpp"
#include "calls/rtc/received_codecs.hpp"
#include "calls/rtc/remote_track.hpp"
#include "calls/rtc/source_meter.hpp"

namespace ruvovi::rtc {

class Receivers {
 public:
  explicit Receivers(std::shared_ptr<PlayoutMixer> mixer) : mixer_(std::move(mixer)) {}

  // The tracks of the sections of the applied remote description that send to us and did not
  // in the one before (new, or resumed after a pause), in section order; a section keeps its
  // receiver and track for the connection's life.
  std::vector<RemoteTrack> add_from(std::string_view sdp);
  // Links a receiving pad of webrtcbin to its receiver's decoder.
  void attach(GstElement* pipeline, GstPad* pad);
  // Asks the sender of every linked video section for a key frame: after a renegotiation a
  // forwarding unit may send another source's stream in a section, whose frames decode only
  // from a key frame of that source.
  void request_key_frames();
  // The connection closed: received audio leaves the playout.
  void clear();
  std::shared_ptr<const PlayoutCounts> playout_counts() const { return counts_; }
  // What each received stream's decoder gave so far.
  MeasuredMedia measured_media();
  // The codec each linked receiver's pad carries.
  std::vector<ReceivedCodec> codecs();

 private:
  struct Receiver {
    std::optional<std::string> mid;
    std::size_t mline = 0;
    RemoteTrack remote;
    DecodedSink sink;
    std::unique_ptr<PlayoutInput> playout;
    std::unique_ptr<SourceMeter<AudioSampleMeter>> audio_meter;
    std::unique_ptr<SourceMeter<VideoFrameMeter>> video_meter;
    std::optional<ReceivedCodec> codec;  // once its pad is linked
    std::shared_ptr<GstPad> pad;         // once linked
    bool sending = true;                 // in the last remote description
    bool of_section(const std::optional<std::string>& its_mid, std::size_t its_mline) const;
  };
  Receiver* find(const std::optional<std::string>& mid, std::size_t mline);

  std::shared_ptr<PlayoutMixer> mixer_;
  std::shared_ptr<PlayoutCounts> counts_ = std::make_shared<PlayoutCounts>();
  std::mutex mutex_;
  std::vector<Receiver> receivers_;
};

}  // namespace ruvovi::rtc
