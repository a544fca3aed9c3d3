#include "calls/audio_device.hpp"

namespace ruvovi::calls {
namespace {

Result<void> start_playout(rtc::AudioDeviceModule& device) {
  device.set_playout_enabled(true);
  if (!device.init_playout() || !device.start_playout()) {
    device.set_playout_enabled(false);
    return fail("NotReadableError: native audio device could not start");
  }
  return {};
}

Result<void> start_recording(rtc::AudioDeviceModule& device) {
  const std::int16_t devices = device.recording_devices();
  if (devices == 0) return fail("NotFoundError: no native audio input devices");
  if (devices < 0) return fail("NotReadableError: native audio input enumeration failed");
  device.set_recording_enabled(true);
  if (!device.init_recording() || !device.start_recording()) {
    device.set_recording_enabled(false);
    return fail("NotReadableError: native audio device could not start");
  }
  return {};
}

}  // namespace

Result<AudioDeviceHolder> native_audio_start(const std::shared_ptr<AudioDeviceState>& state,
                                             AudioDirection kind) {
  std::lock_guard lock(state->mutex);
  rtc::AudioDeviceModule& device = state->factory->audio_device();
  if (!device.acquire()) return fail("NotReadableError: native audio device initialization failed");
  std::uint64_t& users =
      kind == AudioDirection::Playout ? state->playout_users : state->recording_users;
  if (users == 0) {
    auto started =
        kind == AudioDirection::Playout ? start_playout(device) : start_recording(device);
    if (!started) {
      device.release();
      return fail(std::move(started.error()));
    }
  }
  ++users;
  return AudioDeviceHolder(state, kind);
}

void AudioDeviceHolder::stop() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    rtc::AudioDeviceModule& device = state_->factory->audio_device();
    std::uint64_t& users =
        kind_ == AudioDirection::Playout ? state_->playout_users : state_->recording_users;
    if (users > 0 && --users == 0) {
      if (kind_ == AudioDirection::Playout) {
        device.set_playout_enabled(false);
      } else {
        device.set_recording_enabled(false);
      }
    }
    device.apply_enabled_state();
    device.release();
  }
  state_.reset();
}

}  // namespace ruvovi::calls
