#pragma once
// The level of one microphone track from its meter, starting the meter on the first ask.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "calls/native_calls.hpp"
#include "calls/task_handle.hpp"
#include "core/json.hpp"

namespace ruvovi::calls {

using LevelCell = std::shared_ptr<std::atomic<float>>;

// Starts the task that keeps the cell at the track's level (-1 once it fails), or fails with
// the factory's text.
using MeterStart = std::function<Result<TaskHandle>(
    NativeCalls& calls, std::shared_ptr<rtc::MediaTrack> track, LevelCell cell)>;

// 0 while a meter starts, then its level; "microphone-meter-failed" once it failed.
Result<Json> native_media_audio_level(NativeCalls& calls, const std::string& id,
                                      const MeterStart& start_meter);

}  // namespace ruvovi::calls
