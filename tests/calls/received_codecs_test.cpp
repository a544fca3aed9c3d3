// Inbound streams pointed at codec objects of their own, from what their pads carry.
#include "calls/rtc/received_codecs.hpp"

#include <gtest/gtest.h>

#include "calls/rtc/codec_mime_types.hpp"

namespace ruvovi::rtc {
namespace {

using nlohmann::json;

TEST(ReceivedCodecs, EachInboundStreamGetsItsOwnNamedCodec) {
  json report = json::array({
      {{"type", "codec"}, {"id", "codec-stats-src_0"}},
      {{"type", "codec"}, {"id", "enc"}, {"payloadType", 111}, {"codecType", "encode"}},
      {{"type", "inbound-rtp"}, {"kind", "audio"}, {"mid", "a"}, {"codecId", "codec-stats-src_0"}},
      {{"type", "inbound-rtp"}, {"kind", "video"}, {"mid", "v"}, {"codecId", "codec-stats-src_0"}},
      {{"type", "inbound-rtp"}, {"kind", "video"}, {"mid", "w"}, {"codecId", "codec-stats-src_0"}},
      {{"type", "codec"}, {"id", "codec-stats-src_1"}},
  });
  add_received_codecs(report,
                      {{"a", 109, 48000}, {"v", 120, 90000}, {"gone", 96, 90000}, {"w", -1, 0}});
  const std::string remote =
      "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 109\r\na=mid:a\r\na=rtpmap:109 opus/48000/2\r\n"
      "m=video 9 UDP/TLS/RTP/SAVPF 120\r\na=mid:v\r\na=rtpmap:120 VP8/90000\r\n";
  add_codec_mime_types(report, "", remote);
  ASSERT_EQ(report.size(), 6u) << report;
  EXPECT_EQ(report[0]["id"], "enc");
  EXPECT_EQ(report[1]["codecId"], "codec-inbound-a");
  EXPECT_EQ(report[2]["codecId"], "codec-inbound-v");
  EXPECT_EQ(report[3]["codecId"], "codec-stats-src_0");  // its pad named no payload type
  EXPECT_EQ(report[4], json({{"type", "codec"},
                             {"id", "codec-inbound-a"},
                             {"codecType", "decode"},
                             {"payloadType", 109},
                             {"clockRate", 48000},
                             {"mimeType", "audio/opus"}}));
  EXPECT_EQ(report[5]["id"], "codec-inbound-v");
  EXPECT_EQ(report[5]["mimeType"], "video/VP8");
}

}  // namespace
}  // namespace ruvovi::rtc
