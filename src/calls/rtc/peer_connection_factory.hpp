#pragma once
// The one factory of peer connections and their audio device.
#include <memory>

#include "calls/rtc/audio_device_module.hpp"
#include "calls/rtc/peer_connection.hpp"

namespace ruvovi::rtc {

class PeerConnectionFactory {
 public:
  // Starts GStreamer on first use; fails with the names of missing elements.
  static Result<std::shared_ptr<PeerConnectionFactory>> create();

  Result<std::shared_ptr<PeerConnection>> create_peer_connection(
      const Configuration& configuration);

  // Callers serialise their use of the device under their own lock.
  AudioDeviceModule& audio_device() { return audio_device_; }

 private:
  AudioDeviceModule audio_device_;
};

}  // namespace ruvovi::rtc
