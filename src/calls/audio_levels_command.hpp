#pragma once
// The speaking level of each requested track: a microphone meter's cell, or the statistics
// of the open peers that send or receive the track.
#include <asio/awaitable.hpp>
#include <string>
#include <vector>

#include "calls/audio_levels.hpp"
#include "calls/native_calls.hpp"
#include "calls/peer_stats.hpp"
#include "core/command.hpp"

namespace ruvovi::calls {

inline constexpr std::size_t kMaxAudioLevelIds = 128;
inline constexpr std::string_view kMicrophoneMeterFailed = "microphone-meter-failed";

struct LevelReadings {
  PeerStatsRequest stats = connection_stats();
  std::function<MonotonicTime()> now = [] { return std::chrono::steady_clock::now(); };
};

// One member per distinct id: a level as a 32-bit float, or null where none can be given.
asio::awaitable<Result<Json>> native_media_audio_levels(NativeCalls& calls,
                                                        std::vector<std::string> ids,
                                                        LevelReadings readings);

CommandTable audio_level_command_rows();

}  // namespace ruvovi::calls
