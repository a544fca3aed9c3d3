#pragma once
// One WebRTC peer connection. Completions and callbacks run on GStreamer's threads.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "calls/rtc/data_channel.hpp"
#include "calls/rtc/media_track.hpp"
#include "calls/rtc/remote_track.hpp"
#include "calls/rtc/types.hpp"

namespace ruvovi::rtc {

class PeerConnection {
 public:
  struct Native;
  explicit PeerConnection(std::unique_ptr<Native> native);
  ~PeerConnection();
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  void create_offer(Completion<SessionDescription> done);
  void create_answer(Completion<SessionDescription> done);
  void set_local_description(const SessionDescription& description, Completion<void> done);
  void set_remote_description(const SessionDescription& description, Completion<void> done);
  // Completes once the candidate has been handed to ICE.
  void add_ice_candidate(const IceCandidate& candidate, Completion<void> done);
  // The statistics report: an array of objects with "type", "id" and camelCase members.
  void get_stats(Completion<nlohmann::json> done);

  Result<std::shared_ptr<DataChannel>> create_data_channel(const std::string& label,
                                                           const DataChannelInit& init);
  std::vector<TransceiverInfo> transceivers() const;
  // AddTrack: a sendrecv transceiver, which webrtcbin puts on a free m-line of the remote's
  // pending offer when one of the track's kind waits for our answer. Every sender gets a
  // transceiver of its own: one that was negotiated is never taken again.
  Result<std::shared_ptr<RtpSender>> add_track(std::shared_ptr<MediaTrack> track,
                                               const std::string& stream_id);
  // AddTransceiver with a track and a direction.
  Result<std::shared_ptr<RtpSender>> add_transceiver(std::shared_ptr<MediaTrack> track,
                                                     TransceiverDirection direction,
                                                     const std::string& stream_id);
  // The standard stop, emulated: the transceiver at `index` of transceivers() sends nothing
  // more, turns inactive and is never reused.
  Result<void> stop_transceiver(std::size_t index);
  IceGatheringState ice_gathering_state() const;
  // With the local candidates gathered since it was applied; none before one is negotiated.
  std::optional<SessionDescription> current_local_description() const;
  PeerConnectionState connection_state() const;

  // Each setter replaces its callback; nullptr removes it.
  void set_on_connection_state(std::function<void(PeerConnectionState)> fn);
  void set_on_ice_candidate(std::function<void(const IceCandidate&)> fn);
  void set_on_data_channel(std::function<void(std::shared_ptr<DataChannel>)> fn);
  // Runs once per received media section, while the remote description that makes it send to
  // us is applied.
  void set_on_track(std::function<void(const RemoteTrack&)> fn);
  // Runs when ICE gathering becomes complete.
  void set_on_gathering_complete(std::function<void()> fn);

  // Ends ICE, DTLS and every channel; later operations fail as invalid state.
  void close();

 private:
  std::unique_ptr<Native> native_;
};

}  // namespace ruvovi::rtc
