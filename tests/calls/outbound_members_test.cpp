// Outbound streams named by the encoder behind their codec and by whether they are still sent.
#include "calls/rtc/outbound_members.hpp"

#include <gtest/gtest.h>

namespace ruvovi::rtc {
namespace {

using nlohmann::json;

struct OutboundCase {
  const char* name;
  json outbound;  // codecId and ssrc
  const char* implementation;
  bool active;
};

class OutboundMembers : public ::testing::TestWithParam<OutboundCase> {};

TEST_P(OutboundMembers, NameTheEncoderOfTheirCodecAndWhetherTheyAreSent) {
  json outbound = GetParam().outbound;
  outbound["type"] = "outbound-rtp";
  json report = json::array({{{"type", "codec"}, {"id", "vp8"}, {"mimeType", "video/VP8"}},
                             {{"type", "codec"}, {"id", "vp9"}, {"mimeType", "video/VP9"}},
                             {{"type", "codec"}, {"id", "h264"}, {"mimeType", "video/H264"}},
                             {{"type", "codec"}, {"id", "opus"}, {"mimeType", "audio/opus"}},
                             {{"type", "codec"}, {"id", "bare"}},
                             outbound,
                             {{"type", "inbound-rtp"}, {"codecId", "vp8"}, {"ssrc", 1u}}});
  const std::map<std::uint32_t, SentStream> sent{{1, {MediaKind::Video, "v", true}},
                                                 {2, {MediaKind::Audio, "a", false}}};
  add_outbound_members(report, sent);
  EXPECT_EQ(report[5].value("encoderImplementation", json()), GetParam().implementation);
  EXPECT_EQ(report[5].value("qualityLimitationReason", json()), "none");
  EXPECT_EQ(report[5].value("active", json()), GetParam().active) << report[5];
  EXPECT_FALSE(report[6].contains("encoderImplementation")) << report[6];
  EXPECT_FALSE(report[0].contains("active")) << report[0];
}

INSTANTIATE_TEST_SUITE_P(
    Streams, OutboundMembers,
    ::testing::Values(
        OutboundCase{"Vp8Sent", {{"codecId", "vp8"}, {"ssrc", 1u}}, "libvpx", true},
        OutboundCase{"Vp9", {{"codecId", "vp9"}, {"ssrc", 1u}}, "libvpx", true},
        OutboundCase{"H264", {{"codecId", "h264"}, {"ssrc", 1u}}, "OpenH264", true},
        OutboundCase{"AudioStopped", {{"codecId", "opus"}, {"ssrc", 2u}}, "", false},
        OutboundCase{"NotOurSsrc", {{"codecId", "vp8"}, {"ssrc", 3u}}, "libvpx", false},
        OutboundCase{"NoSsrc", {{"codecId", "vp8"}}, "libvpx", false},
        OutboundCase{"CodecWithoutMimeType", {{"codecId", "bare"}, {"ssrc", 1u}}, "", true},
        OutboundCase{"UnknownCodec", {{"codecId", "gone"}, {"ssrc", 1u}}, "", true},
        OutboundCase{"CodecIdNotText", {{"codecId", 7}, {"ssrc", 1u}}, "", true}),
    [](const auto& info) { return info.param.name; });

TEST(OutboundMembers, OurVideoStreamsTakeWhatTheirEncoderGave) {
  json report = json::array({{{"type", "outbound-rtp"}, {"kind", "video"}, {"ssrc", 1u}},
                             {{"type", "outbound-rtp"}, {"kind", "audio"}, {"ssrc", 2u}},
                             {{"type", "outbound-rtp"}, {"kind", "video"}, {"ssrc", 3u}}});
  const std::map<std::uint32_t, SentStream> sent{
      {1, {MediaKind::Video, "v", true, {90, 15.0, 320, 240}}},
      {2, {MediaKind::Audio, "a", true, {}}}};
  add_outbound_members(report, sent);
  EXPECT_EQ(report[0]["framesEncoded"], 90);
  EXPECT_EQ(report[0]["framesPerSecond"], 15.0);
  EXPECT_EQ(report[0]["frameWidth"], 320);
  EXPECT_EQ(report[0]["frameHeight"], 240);
  for (int other : {1, 2}) EXPECT_FALSE(report[other].contains("framesEncoded")) << report[other];
}

}  // namespace
}  // namespace ruvovi::rtc
