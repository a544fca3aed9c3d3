#include "calls/rtc/measured_media.hpp"

#include "calls/rtc/measured_audio_stats.hpp"
#include "calls/rtc/measured_video_stats.hpp"

namespace ruvovi::rtc {

nlohmann::json& received_stream_object(nlohmann::json& report, std::string_view kind,
                                       const std::string& mid) {
  for (nlohmann::json& object : report) {
    if (object.value("type", "") == "inbound-rtp" && object.value("kind", "") == kind &&
        object.value("mid", "") == mid)
      return object;
  }
  report.push_back({{"type", "inbound-rtp"},
                    {"id", std::string(kind) + "-inbound-" + mid},
                    {"kind", kind},
                    {"mid", mid}});
  return report.back();
}

void add_measured_media(nlohmann::json& report, const MeasuredMedia& sent,
                        const MeasuredMedia& received) {
  add_measured_audio(report, sent.audio, received.audio);
  add_measured_video(report, sent.video, received.video);
}

}  // namespace ruvovi::rtc
