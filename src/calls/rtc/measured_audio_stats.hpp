#pragma once
// Statistics objects from our own audio meters: a "media-source" per sent audio track and the
// level members of each received audio stream's "inbound-rtp".
#include <nlohmann/json.hpp>
#include <vector>

#include "calls/rtc/measured_media.hpp"

namespace ruvovi::rtc {

// Appends a media-source per sent track; merges into the inbound-rtp object of kind audio
// with the same mid, appending one where the report has none.
void add_measured_audio(nlohmann::json& report, const std::vector<MeasuredAudio>& sent,
                        const std::vector<MeasuredAudio>& received);

}  // namespace ruvovi::rtc
