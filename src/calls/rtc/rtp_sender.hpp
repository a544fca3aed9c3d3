#pragma once
// The sending side of one transceiver. webrtcbin has no tracks: a sender holds the track it
// carries, and, on a transceiver this side added, the branch that encodes its frames. It also
// keeps the RTP parameters and the ssrcs of its streams, which webrtcbin does not.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "calls/rtc/media_track.hpp"
#include "calls/rtc/rtp_parameters.hpp"
#include "core/result.hpp"

namespace ruvovi::rtc {

class SendBranch;

class RtpSender {
 public:
  RtpSender();  // a transceiver the remote side made: nothing to send with
  explicit RtpSender(std::unique_ptr<SendBranch> branch);
  explicit RtpSender(std::size_t encodings);
  ~RtpSender();
  RtpSender(const RtpSender&) = delete;
  RtpSender& operator=(const RtpSender&) = delete;

  std::shared_ptr<MediaTrack> track() const;
  std::optional<std::string> track_id() const;
  // Switches the branch's source without renegotiation; a track of the other kind, or a sender
  // without a branch, is refused as invalid state.
  Result<void> set_track(std::shared_ptr<MediaTrack> track);
  // Nothing more leaves; the track stays recorded.
  void stop();
  bool stopped() const;
  // Header-extension URI to the id its payloader writes; empty without a branch.
  std::map<std::string, int> extension_ids() const;

  SendBranch* branch() const { return branch_.get(); }

  RtpParameters get_parameters() const { return parameters_.get(); }
  // A branch's encoder takes the first encoding's cap as its target rate.
  Result<void> set_parameters(const RtpParameters& parameters);
  // The ssrcs of the streams this sender sends, a branch's being the one its payloader writes;
  // its own statistics are theirs.
  std::vector<std::uint32_t> own_ssrcs() const;
  void set_own_ssrcs(std::vector<std::uint32_t> ssrcs);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<MediaTrack> track_;
  bool stopped_ = false;
  std::vector<std::uint32_t> own_ssrcs_;
  SenderParameters parameters_{1};
  std::unique_ptr<SendBranch> branch_;
};

}  // namespace ruvovi::rtc
