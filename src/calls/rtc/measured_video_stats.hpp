#pragma once
// Statistics objects from our own frame counters: a "media-source" of kind video per sent
// video track, and the decoded frames of each received video stream's "inbound-rtp".
#include <nlohmann/json.hpp>
#include <vector>

#include "calls/rtc/measured_media.hpp"

namespace ruvovi::rtc {

// Appends a media-source per sent track (frames, framesPerSecond, width, height); merges
// framesDecoded, frameWidth and frameHeight into the inbound-rtp object of kind video with
// the same mid, appending one where the report has none.
void add_measured_video(nlohmann::json& report, const std::vector<MeasuredVideo>& sent,
                        const std::vector<MeasuredVideo>& received);

}  // namespace ruvovi::rtc
