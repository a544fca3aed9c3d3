#include "calls/rtc/measured_audio_stats.hpp"

namespace ruvovi::rtc {
namespace {

nlohmann::json audio_source_object(const MeasuredAudio& sent) {
  return {{"type", "media-source"},
          {"id", "audio-source-" + sent.track_id},
          {"kind", "audio"},
          {"trackIdentifier", sent.track_id},
          {"audioLevel", sent.reading.audio_level},
          {"totalAudioEnergy", sent.reading.total_energy},
          {"totalSamplesDuration", sent.reading.total_duration_s}};
}

void set_received_audio_members(nlohmann::json& object, const MeasuredAudio& received) {
  object["trackIdentifier"] = received.track_id;
  object["audioLevel"] = received.reading.audio_level;
  object["totalSamplesReceived"] = received.reading.total_samples;
  object["totalAudioEnergy"] = received.reading.total_energy;
  object["totalSamplesDuration"] = received.reading.total_duration_s;
  // The decoder's output is measured as it comes; none of it is counted as concealment.
  if (!object.contains("concealedSamples")) object["concealedSamples"] = 0;
}

}  // namespace

void add_measured_audio(nlohmann::json& report, const std::vector<MeasuredAudio>& sent,
                        const std::vector<MeasuredAudio>& received) {
  add_measured(report, "audio", sent, received, set_received_audio_members, audio_source_object);
}

}  // namespace ruvovi::rtc
