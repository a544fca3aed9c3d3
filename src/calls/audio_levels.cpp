#include "calls/audio_levels.hpp"

#include <algorithm>
#include <cmath>

#include "calls/stats_members.hpp"

namespace ruvovi::calls {
namespace {

constexpr auto kFreshFor = std::chrono::milliseconds(500);

// The first audio object of `type` whose `key` member is `value`.
const Json* first_audio_object(const Json& report, const char* type, const char* key,
                               const std::string& value) {
  for (const Json& object : report) {
    if (object.is_object() && stats_text(object, "type") == type &&
        stats_text(object, "kind") == "audio" && stats_text(object, key) == value)
      return &object;
  }
  return nullptr;
}

}  // namespace

float audio_level_from_raw(double raw_level) {
  if (!(raw_level > 0) || !std::isfinite(raw_level)) return 0.0f;
  const double level = (20.0 * std::log10(raw_level) + 60.0) / 60.0 * 100.0;
  return static_cast<float>(std::min(100.0, std::max(0.0, level)));
}

std::vector<AudioSample> collect_audio_samples(const Json& report, const LocalLevelLookup& local,
                                               const RemoteLevelLookup& remote) {
  std::vector<AudioSample> samples;
  if (!report.is_array()) return samples;
  for (const auto& [id, track_id] : local) {
    if (const Json* source =
            first_audio_object(report, "media-source", "trackIdentifier", track_id))
      samples.push_back(
          {id, stats_number(*source, "totalSamplesDuration"), stats_number(*source, "audioLevel")});
  }
  for (const auto& [id, mid] : remote) {
    if (const Json* inbound = first_audio_object(report, "inbound-rtp", "mid", mid))
      samples.push_back({id, stats_number(*inbound, "totalSamplesReceived"),
                         stats_number(*inbound, "audioLevel")});
  }
  return samples;
}

std::map<std::string, float> update_audio_levels(std::map<std::string, LevelHistoryEntry>& history,
                                                 const std::vector<AudioSample>& samples,
                                                 MonotonicTime now) {
  std::map<std::string, float> levels;
  for (const AudioSample& sample : samples) {
    LevelHistoryEntry& seen = history.try_emplace(sample.id, sample.progress, now).first->second;
    if (!(sample.progress == seen.progress)) seen = {sample.progress, now};  // NaN differs
    const auto stalled_for = std::max(now - seen.changed_at, MonotonicTime::duration::zero());
    const bool fresh = sample.progress > 0 && stalled_for <= kFreshFor;
    levels[sample.id] = fresh ? audio_level_from_raw(sample.raw_level) : 0.0f;
  }
  return levels;
}

}  // namespace ruvovi::calls
