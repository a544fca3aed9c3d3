#pragma once
// The background task of a metered microphone: the loopback's set-up under a limit, then the
// sending side's level into the track's cell every period until its audio stops coming.
#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>

#include "calls/audio_levels.hpp"
#include "calls/microphone_level.hpp"
#include "calls/microphone_meter.hpp"
#include "calls/task_handle.hpp"
#include "core/runtime.hpp"

namespace ruvovi::calls {

inline constexpr auto kMeterSetupLimit = std::chrono::seconds(15);
inline constexpr auto kMeterPeriod = std::chrono::milliseconds(100);
inline constexpr auto kMeterStallLimit = std::chrono::seconds(5);  // reached is still fine

// What the task runs; tests hand in their own set-up, statistics and clock.
struct MeterSteps {
  using Open =
      std::function<asio::awaitable<Result<MicrophoneMeter>>(std::shared_ptr<MeterConnections>)>;
  using Stats = std::function<asio::awaitable<Result<Json>>(rtc::PeerConnection&)>;

  Open open;
  Stats stats;
  std::function<MonotonicTime()> now = [] { return std::chrono::steady_clock::now(); };
  std::chrono::steady_clock::duration period = kMeterPeriod;
  std::chrono::steady_clock::duration setup_limit = kMeterSetupLimit;
};

// open_microphone_meter with the factory and track, and the sending connection's statistics.
MeterSteps loopback_meter_steps(std::shared_ptr<rtc::PeerConnectionFactory> factory,
                                std::shared_ptr<rtc::MediaTrack> track);

// Writes -1 into the cell when the set-up fails or passes its limit, when a statistics
// request fails, or when no new audio came for more than 5 s; then it ends. Cancelling ends
// it too. Either way the loopback's connections are closed and released.
TaskHandle start_microphone_meter(Runtime& runtime, LevelCell cell, MeterSteps steps);

}  // namespace ruvovi::calls
