#pragma once
// The sending side of one transceiver. webrtcbin has no tracks: the track a sender carries is
// recorded here by the code that attaches tracks to send slots.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "calls/rtc/rtp_parameters.hpp"

namespace ruvovi::rtc {

class RtpSender {
 public:
  explicit RtpSender(std::size_t encodings = 1) : parameters_(encodings) {}

  std::optional<std::string> track_id() const {
    std::lock_guard lock(mutex_);
    return track_id_;
  }
  void set_track_id(std::optional<std::string> id) {
    std::lock_guard lock(mutex_);
    track_id_ = std::move(id);
  }
  RtpParameters get_parameters() const { return parameters_.get(); }
  Result<void> set_parameters(const RtpParameters& parameters) {
    return parameters_.set(parameters);
  }
  // The ssrcs of the streams this sender sends; its own statistics are theirs.
  std::vector<std::uint32_t> own_ssrcs() const {
    std::lock_guard lock(mutex_);
    return own_ssrcs_;
  }
  void set_own_ssrcs(std::vector<std::uint32_t> ssrcs) {
    std::lock_guard lock(mutex_);
    own_ssrcs_ = std::move(ssrcs);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> track_id_;
  std::vector<std::uint32_t> own_ssrcs_;
  SenderParameters parameters_;
};

}  // namespace ruvovi::rtc
