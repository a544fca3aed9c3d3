#pragma once
// The one shared state of native calls: the call runtime, made on first use, and the peers.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "calls/audio_device.hpp"
#include "calls/camera_access.hpp"
#include "calls/local_media_track.hpp"
#include "calls/rtc/peer_connection_factory.hpp"
#include "core/result.hpp"

namespace ruvovi::calls {

struct NativePeer;

struct CallRuntime {
  std::shared_ptr<rtc::PeerConnection> idle_connection;  // never negotiated
  std::shared_ptr<AudioDeviceState> audio_device;
  std::shared_ptr<rtc::PeerConnectionFactory> factory;
};

// Lock order: captures before tracks; tracks before the runtime and a record's cells.
struct NativeCalls : std::enable_shared_from_this<NativeCalls> {
  std::mutex runtime_mutex;
  std::optional<CallRuntime> runtime;  // kept until the process ends once made

  std::mutex tracks_mutex;
  std::unordered_map<std::string, std::unique_ptr<LocalMediaTrack>> tracks;

  std::mutex captures_mutex;
  std::unordered_map<std::string, EndedFlag> captures;  // session id to its stop flag

  std::mutex peers_mutex;
  std::unordered_map<std::string, std::shared_ptr<NativePeer>> peers;

  std::mutex camera_lock;  // held by a camera capture thread for its whole run
  CameraAccess camera;
};

// Creates the runtime on first use; "native-media-runtime: " + the WebRTC error on failure.
Result<std::shared_ptr<rtc::PeerConnectionFactory>> get_peer_factory(NativeCalls& calls);
Result<std::shared_ptr<AudioDeviceState>> get_audio_device_state(NativeCalls& calls);

// Stops every capture, peer and track; the runtime stays for later calls.
void reset_native_calls(NativeCalls& calls);

}  // namespace ruvovi::calls
