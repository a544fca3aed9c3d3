// Outbound streams named by the encoder behind their codec.
#include "calls/rtc/outbound_encoder_members.hpp"

#include <gtest/gtest.h>

namespace ruvovi::rtc {
namespace {

using nlohmann::json;

struct Case {
  const char* name;
  json codec_id;  // of the outbound stream
  const char* implementation;
};

class OutboundEncoderMembers : public ::testing::TestWithParam<Case> {};

TEST_P(OutboundEncoderMembers, NameTheEncoderOfTheirCodec) {
  json report = json::array({{{"type", "codec"}, {"id", "vp8"}, {"mimeType", "video/VP8"}},
                             {{"type", "codec"}, {"id", "vp9"}, {"mimeType", "video/VP9"}},
                             {{"type", "codec"}, {"id", "opus"}, {"mimeType", "audio/opus"}},
                             {{"type", "codec"}, {"id", "bare"}},
                             {{"type", "outbound-rtp"}, {"codecId", GetParam().codec_id}},
                             {{"type", "inbound-rtp"}, {"codecId", "vp8"}}});
  add_outbound_encoder_members(report);
  EXPECT_EQ(report[4].value("encoderImplementation", json()), GetParam().implementation);
  EXPECT_EQ(report[4].value("qualityLimitationReason", json()), "none");
  EXPECT_FALSE(report[5].contains("encoderImplementation")) << report[5];
  EXPECT_FALSE(report[0].contains("qualityLimitationReason")) << report[0];
}

INSTANTIATE_TEST_SUITE_P(Streams, OutboundEncoderMembers,
                         ::testing::Values(Case{"Vp8", "vp8", "libvpx"},
                                           Case{"Vp9", "vp9", "libvpx"},
                                           Case{"Audio", "opus", ""},
                                           Case{"CodecWithoutMimeType", "bare", ""},
                                           Case{"UnknownCodec", "gone", ""},
                                           Case{"CodecIdNotText", 7, ""}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ruvovi::rtc
