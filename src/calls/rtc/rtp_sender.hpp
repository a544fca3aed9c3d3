#pragma once
// The sending side of one transceiver. webrtcbin has no tracks: the track a sender carries is
// recorded here by the code that attaches tracks to send slots.
#include <mutex>
#include <optional>
#include <string>

namespace ruvovi::rtc {

class RtpSender {
 public:
  std::optional<std::string> track_id() const {
    std::lock_guard lock(mutex_);
    return track_id_;
  }
  void set_track_id(std::optional<std::string> id) {
    std::lock_guard lock(mutex_);
    track_id_ = std::move(id);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> track_id_;
};

}  // namespace ruvovi::rtc
