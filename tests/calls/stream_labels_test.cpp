// RTP streams of a bundled transport labelled by the sections that list their ssrcs.
#include "calls/rtc/stream_labels.hpp"

#include <gtest/gtest.h>

namespace ruvovi::rtc {
namespace {

using nlohmann::json;

// Two bundled sections, each listing one ssrc, and a third listing none.
std::string description_with_ssrcs(std::uint32_t video_ssrc, std::uint32_t audio_ssrc) {
  return "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE v a x\r\n"
         "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:v\r\na=rtpmap:96 VP8/90000\r\n"
         "a=ssrc:" +
         std::to_string(video_ssrc) +
         " cname:x\r\n"
         "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:a\r\na=rtpmap:111 opus/48000/2\r\n"
         "a=ssrc:" +
         std::to_string(audio_ssrc) +
         " msid:s t\r\n"
         "a=ssrc:" +
         std::to_string(audio_ssrc) +
         " cname:x\r\n"
         "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:x\r\n";
}

json stream(const char* type, std::uint32_t ssrc) {
  // As webrtcbin gives them: the first section's kind and no mid.
  return {{"type", type}, {"ssrc", ssrc}, {"kind", "video"}, {"mid", ""}};
}

struct LabelCase {
  const char* name;
  json given;
  json kind;  // after labelling
  json mid;
};

class StreamLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(StreamLabels, TakeTheKindAndMidOfTheSectionListingTheirSsrc) {
  json report = json::array({GetParam().given, {{"type", "codec"}, {"id", "c"}}});
  label_streams(report, description_with_ssrcs(10, 20), description_with_ssrcs(30, 40));
  EXPECT_EQ(report[0].value("kind", json()), GetParam().kind) << report;
  EXPECT_EQ(report[0].value("mid", json()), GetParam().mid) << report;
  EXPECT_EQ(report[1], (json{{"type", "codec"}, {"id", "c"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StreamLabels,
    ::testing::Values(
        LabelCase{"InboundAudio", stream("inbound-rtp", 40), "audio", "a"},
        LabelCase{"InboundVideo", stream("inbound-rtp", 30), "video", "v"},
        LabelCase{"OutboundAudio", stream("outbound-rtp", 20), "audio", "a"},
        // Our own ssrc seen inbound, and theirs outbound, are not ours to label.
        LabelCase{"InboundWithOurSsrc", stream("inbound-rtp", 20), "video", ""},
        LabelCase{"OutboundWithTheirSsrc", stream("outbound-rtp", 40), "video", ""},
        LabelCase{"UnlistedSsrc", stream("inbound-rtp", 99), "video", ""},
        LabelCase{"NoSsrc", {{"type", "inbound-rtp"}, {"kind", "video"}, {"mid", ""}}, "video", ""},
        LabelCase{"RemoteStreamUntouched",
                  {{"type", "remote-inbound-rtp"}, {"ssrc", 20}},
                  nullptr,
                  nullptr}),
    [](const auto& info) { return info.param.name; });

// Before any description: nothing to label by.
TEST(StreamLabelsWithoutDescriptions, LeaveTheReportAsItIs) {
  json report = json::array({stream("inbound-rtp", 40)});
  const json before = report;
  label_streams(report, "", "");
  EXPECT_EQ(report, before);
}

}  // namespace
}  // namespace ruvovi::rtc
