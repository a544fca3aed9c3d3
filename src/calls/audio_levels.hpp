#pragma once
// Speaking levels from statistics: the decibel scale, the samples a report holds for the
// tracks asked about, and the rule that a stream whose counter stalls reads 0.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace ruvovi::calls {

using MonotonicTime = std::chrono::steady_clock::time_point;

// -60 dBFS and below give 0, full scale 100; 0, negative and non-finite levels give 0.
float audio_level_from_raw(double raw_level);

struct LevelHistoryEntry {
  double progress = 0;
  MonotonicTime changed_at;
};

// Per peer, by requested track id; kept across calls so the freshness rule spans them.
struct AudioLevelState {
  std::mutex mutex;
  std::map<std::string, LevelHistoryEntry> history;
};

struct AudioSample {
  std::string id;
  double progress = 0;
  double raw_level = 0;
};

// Requested id to the WebRTC id of a microphone track, and to the mid of a received track.
using LocalLevelLookup = std::map<std::string, std::string>;
using RemoteLevelLookup = std::map<std::string, std::string>;

// Microphones first, then received tracks; the first matching statistics object wins.
std::vector<AudioSample> collect_audio_samples(const Json& report, const LocalLevelLookup& local,
                                               const RemoteLevelLookup& remote);

// A level counts only while its progress is above 0 and moved at most 0.5 s before `now`.
std::map<std::string, float> update_audio_levels(std::map<std::string, LevelHistoryEntry>& history,
                                                 const std::vector<AudioSample>& samples,
                                                 MonotonicTime now);

}  // namespace ruvovi::calls
