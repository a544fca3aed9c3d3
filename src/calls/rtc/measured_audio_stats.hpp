#pragma once
// Statistics objects from our own audio meters: a "media-source" per sent audio track and the
// level members of each received audio stream's "inbound-rtp".
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "calls/rtc/audio_sample_meter.hpp"

namespace ruvovi::rtc {

struct MeasuredAudio {
  std::string track_id;
  std::string mid;  // received streams only
  AudioMeterReading reading;
};

// Appends a media-source per sent track; merges into the inbound-rtp objects of kind audio
// with the same mid, appending one where the report has none.
void add_measured_audio(nlohmann::json& report, const std::vector<MeasuredAudio>& sent,
                        const std::vector<MeasuredAudio>& received);

}  // namespace ruvovi::rtc
