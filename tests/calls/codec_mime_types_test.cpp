// "codec" objects named by the rtpmap lines of the descriptions.
#include "calls/rtc/codec_mime_types.hpp"

#include <gtest/gtest.h>

namespace ruvovi::rtc {
namespace {

using nlohmann::json;

// A video and an audio section; the audio one maps a payload type of the video one again.
std::string description_with_video(const char* video_codec) {
  // Payload type 96 is the given codec in the video section and PCMU in the audio one, and the
  // cases expect the video name, so the first mapping has to win. The line for "x" has no numeric
  // payload type and must be passed over without spoiling the others.
  return std::string(
             "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
             "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\na=mid:v\r\na=rtpmap:96 ") +
         video_codec +
         "/90000\r\na=rtpmap:97 rtx/90000\r\na=rtpmap:x H264/90000\r\n"
         "m=audio 9 UDP/TLS/RTP/SAVPF 111 96\r\na=mid:a\r\na=rtpmap:111 opus/48000/2\r\n"
         "a=rtpmap:96 PCMU/8000\r\n";
}

// The payload type is taken as json, so a case can also give it as the string "96".
json codec(const char* codec_type, json payload_type) {
  return {{"type", "codec"}, {"id", "c"}, {"codecType", codec_type}, {"payloadType", payload_type}};
}

struct MimeTypeCase {
  const char* name;
  json given;
  json mime_type;  // null: none added
};

class CodecMimeTypes : public ::testing::TestWithParam<MimeTypeCase> {};

// The local description has VP8 at 96 and the remote one H264, so the name found tells which was
// read: "encode" 96 gives video/VP8, "decode" 96 gives video/H264.
TEST_P(CodecMimeTypes, ComeFromTheDescriptionOfTheirDirection) {
  json report = json::array({GetParam().given});
  add_codec_mime_types(report, description_with_video("VP8"), description_with_video("H264"));
  // A missing key reads as null here, which is how the cases that expect no name are met.
  EXPECT_EQ(report[0].value("mimeType", json()), GetParam().mime_type) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, CodecMimeTypes,
    ::testing::Values(MimeTypeCase{"EncodeFromLocal", codec("encode", 96), "video/VP8"},
                      MimeTypeCase{"DecodeFromRemote", codec("decode", 96), "video/H264"},
                      MimeTypeCase{"AudioWithChannels", codec("decode", 111), "audio/opus"},
                      MimeTypeCase{"Retransmission", codec("encode", 97), "video/rtx"},
                      MimeTypeCase{"UnmappedType", codec("encode", 98), nullptr},
                      MimeTypeCase{"TypeNotANumber", codec("encode", "96"), nullptr},
                      MimeTypeCase{
                          "NotACodec",
                          {{"type", "inbound-rtp"}, {"codecType", "encode"}, {"payloadType", 96}},
                          nullptr}),
    [](const auto& info) { return info.param.name; });

// Without rtpmap lines there is nothing to name 96 by. The whole report is compared, so an added
// key of whatever name would fail.
TEST(CodecMimeTypesWithoutDescriptions, LeaveTheReportAsItIs) {
  json report = json::array({codec("encode", 96)});
  const json before = report;
  add_codec_mime_types(report, "", "");
  EXPECT_EQ(report, before);
}

}  // namespace
}  // namespace ruvovi::rtc
