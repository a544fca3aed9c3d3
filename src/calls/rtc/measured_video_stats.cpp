#include "calls/rtc/measured_video_stats.hpp"

namespace ruvovi::rtc {
namespace {

nlohmann::json video_source_object(const MeasuredVideo& sent) {
  return {{"type", "media-source"},
          {"id", "video-source-" + sent.track_id},
          {"kind", "video"},
          {"trackIdentifier", sent.track_id},
          {"frames", sent.reading.frames},
          {"framesPerSecond", sent.reading.frames_per_second},
          {"width", sent.reading.width},
          {"height", sent.reading.height}};
}

void set_received_video_members(nlohmann::json& object, const MeasuredVideo& received) {
  object["trackIdentifier"] = received.track_id;
  object["framesDecoded"] = received.reading.frames;
  object["frameWidth"] = received.reading.width;
  object["frameHeight"] = received.reading.height;
}

}  // namespace

void add_measured_video(nlohmann::json& report, const std::vector<MeasuredVideo>& sent,
                        const std::vector<MeasuredVideo>& received) {
  add_measured(report, "video", sent, received, set_received_video_members, video_source_object);
}

}  // namespace ruvovi::rtc
