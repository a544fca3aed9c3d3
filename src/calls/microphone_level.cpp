#include "calls/microphone_level.hpp"

#include "calls/audio_levels_command.hpp"
#include "calls/media_tracks.hpp"

namespace ruvovi::calls {

Result<Json> native_media_audio_level(NativeCalls& calls, const std::string& id,
                                      const MeterStart& start_meter) {
  std::lock_guard lock(calls.tracks_mutex);
  auto it = calls.tracks.find(id);
  if (it == calls.tracks.end()) return fail(std::string(kMediaTrackEnded));
  LocalMediaTrack& record = *it->second;
  if (!record.audio_holder) return fail("not-a-microphone-track");
  if (record.meter_level) {
    const float level = record.meter_level->load(std::memory_order_relaxed);
    if (level < 0) return fail(std::string(kMicrophoneMeterFailed));
    return json_float(level);
  }
  auto cell = std::make_shared<std::atomic<float>>(0.0f);
  record.task.request_cancel();
  RUVOVI_TRY(task, start_meter(calls, record.track, cell));
  record.task = std::move(task);
  record.meter_level = std::move(cell);
  return json_float(0.0f);
}

}  // namespace ruvovi::calls
