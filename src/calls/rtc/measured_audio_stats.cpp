#include "calls/rtc/measured_audio_stats.hpp"

namespace ruvovi::rtc {
namespace {

nlohmann::json source_object(const MeasuredAudio& sent) {
  return {{"type", "media-source"},
          {"id", "audio-source-" + sent.track_id},
          {"kind", "audio"},
          {"trackIdentifier", sent.track_id},
          {"audioLevel", sent.reading.audio_level},
          {"totalAudioEnergy", sent.reading.total_energy},
          {"totalSamplesDuration", sent.reading.total_duration_s}};
}

void set_received_members(nlohmann::json& object, const MeasuredAudio& received) {
  object["trackIdentifier"] = received.track_id;
  object["audioLevel"] = received.reading.audio_level;
  object["totalSamplesReceived"] = received.reading.total_samples;
  object["totalAudioEnergy"] = received.reading.total_energy;
  object["totalSamplesDuration"] = received.reading.total_duration_s;
  // The decoder's output is measured as it comes; none of it is counted as concealment.
  if (!object.contains("concealedSamples")) object["concealedSamples"] = 0;
}

bool is_received_audio(const nlohmann::json& object, const std::string& mid) {
  return object.value("type", "") == "inbound-rtp" && object.value("kind", "") == "audio" &&
         object.value("mid", "") == mid;
}

}  // namespace

void add_measured_audio(nlohmann::json& report, const std::vector<MeasuredAudio>& sent,
                        const std::vector<MeasuredAudio>& received) {
  for (const MeasuredAudio& stream : received) {
    bool merged = false;
    for (nlohmann::json& object : report) {
      if (!is_received_audio(object, stream.mid)) continue;
      set_received_members(object, stream);
      merged = true;
    }
    if (merged) continue;
    nlohmann::json object = {{"type", "inbound-rtp"},
                             {"id", "audio-inbound-" + stream.mid},
                             {"kind", "audio"},
                             {"mid", stream.mid}};
    set_received_members(object, stream);
    report.push_back(std::move(object));
  }
  for (const MeasuredAudio& stream : sent) report.push_back(source_object(stream));
}

}  // namespace ruvovi::rtc
