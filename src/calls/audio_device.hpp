#pragma once
// Users of the factory's audio device: peers hold it for playout, microphones for recording.
#include <cstdint>
#include <memory>
#include <mutex>

#include "calls/rtc/peer_connection_factory.hpp"
#include "core/result.hpp"

namespace ruvovi::calls {

enum class AudioDirection { Playout, Recording };

// One per call runtime; every field behind `mutex`.
struct AudioDeviceState {
  explicit AudioDeviceState(std::shared_ptr<rtc::PeerConnectionFactory> f)
      : factory(std::move(f)) {}

  std::mutex mutex;
  std::shared_ptr<rtc::PeerConnectionFactory> factory;
  std::uint64_t recording_users = 0;
  std::uint64_t playout_users = 0;
};

// One user's claim on the device in one direction; released by stop() or when destroyed.
class AudioDeviceHolder {
 public:
  AudioDeviceHolder(std::shared_ptr<AudioDeviceState> state, AudioDirection kind)
      : state_(std::move(state)), kind_(kind) {}
  AudioDeviceHolder(AudioDeviceHolder&& other) noexcept = default;
  AudioDeviceHolder& operator=(AudioDeviceHolder&&) = delete;
  ~AudioDeviceHolder() { stop(); }

  AudioDirection kind() const { return kind_; }
  // Lowers the direction's count; the last user switches the direction off.
  void stop();

 private:
  std::shared_ptr<AudioDeviceState> state_;
  AudioDirection kind_;
};

// Makes sure the device runs in that direction and hands out a holder, or fails with the
// "NotReadableError: "/"NotFoundError: " text.
Result<AudioDeviceHolder> native_audio_start(const std::shared_ptr<AudioDeviceState>& state,
                                             AudioDirection kind);

}  // namespace ruvovi::calls
