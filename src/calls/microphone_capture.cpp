#include "calls/microphone_capture.hpp"

#include "calls/media_tracks.hpp"
#include "calls/random_uuid.hpp"

namespace ruvovi::calls {

Result<MediaTrackInfo> capture_microphone(App& app, NativeCalls& calls,
                                          const CaptureSession& session) {
  if (auto going = check_capture_not_aborted(session); !going)
    return fail(std::move(going.error()));
  RUVOVI_TRY(factory, get_peer_factory(calls));
  RUVOVI_TRY(device, get_audio_device_state(calls));
  RUVOVI_TRY(holder, native_audio_start(device, AudioDirection::Recording));
  const std::string id = random_uuid();
  auto track = rtc::AudioTrack::create(id, factory->audio_device().recording_source());
  std::lock_guard lock(calls.captures_mutex);
  if (auto going = check_capture_not_aborted(session); !going)
    return fail(std::move(going.error()));
  return register_media_track(
      app, calls,
      {id, std::move(track), std::make_shared<std::atomic<bool>>(false),
       std::make_shared<ConstraintsCell>(MediaConstraints{320, 240, 12}), std::move(holder)});
}

}  // namespace ruvovi::calls
