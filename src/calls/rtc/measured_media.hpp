#pragma once
// What our own meters measured on a connection's sent tracks and received streams, and where it
// goes in a statistics report.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "calls/rtc/audio_sample_meter.hpp"
#include "calls/rtc/video_frame_meter.hpp"

namespace ruvovi::rtc {

template <class Reading>
struct Measured {
  std::string track_id;
  std::string mid;  // received streams only
  Reading reading;
};
using MeasuredAudio = Measured<AudioMeterReading>;
using MeasuredVideo = Measured<VideoMeterReading>;

struct MeasuredMedia {
  std::vector<MeasuredAudio> audio;
  std::vector<MeasuredVideo> video;
};

// The report's "inbound-rtp" object of that kind and mid, appended when it has none.
nlohmann::json& received_stream_object(nlohmann::json& report, std::string_view kind,
                                       const std::string& mid);

// Merges each received stream's members into its inbound-rtp object and appends each sent
// track's media-source object.
template <class Reading, class SetReceived, class SourceObject>
void add_measured(nlohmann::json& report, std::string_view kind,
                  const std::vector<Measured<Reading>>& sent,
                  const std::vector<Measured<Reading>>& received, SetReceived set_received,
                  SourceObject source_object) {
  for (const Measured<Reading>& stream : received) {
    set_received(received_stream_object(report, kind, stream.mid), stream);
  }
  for (const Measured<Reading>& stream : sent) report.push_back(source_object(stream));
}

// A "media-source" per sent track, and the measured members of each received stream.
void add_measured_media(nlohmann::json& report, const MeasuredMedia& sent,
                        const MeasuredMedia& received);

}  // namespace ruvovi::rtc
