#pragma once
// The audio device of a factory: playout to and recording from PulseAudio. Not thread-safe:
// callers serialise every call under their own lock.
#include <cstdint>
#include <memory>

namespace ruvovi::rtc {

class PlayoutMixer;

class AudioDeviceModule {
 public:
  AudioDeviceModule();
  ~AudioDeviceModule();
  AudioDeviceModule(const AudioDeviceModule&) = delete;
  AudioDeviceModule& operator=(const AudioDeviceModule&) = delete;

  // One reference per user; the first connects to the sound server, the last disconnects.
  bool acquire();
  void release();
  std::uint64_t references() const;

  void set_playout_enabled(bool enabled);
  bool init_playout();
  bool start_playout();
  bool playing() const;
  // Where received audio is played while playout runs; safe from any thread.
  std::shared_ptr<PlayoutMixer> playout_mixer() const;

  // Capture devices (monitors of outputs excluded); negative when they cannot be counted.
  std::int16_t recording_devices();
  void set_recording_enabled(bool enabled);
  bool init_recording();
  bool start_recording();
  bool recording() const;

  // Stops a direction whose enabled flag is clear.
  void apply_enabled_state();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace ruvovi::rtc
