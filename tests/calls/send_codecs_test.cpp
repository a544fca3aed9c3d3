// Which codec a sender encodes, read from the sections peers write (Chromium's, a forwarding
// unit's, careless and hostile ones), and the fmtp lines under it.
#include "calls/rtc/send_codecs.hpp"

#include <gtest/gtest.h>

#include "calls/sdp/fmtp.hpp"

namespace ruvovi::rtc {
namespace {

// Media sections written out by hand go through the codec chooser, and each row expects either the
// complete choice (encoder, payload number, profile id) or nothing. The payload number and id have
// to be the ones the peer wrote, since they are what the later caps carry. The other tests take
// the pieces around that choice: the encoder profile for an H264 id, the caps listing the sent
// codec before the alternatives, and the parser for fmtp lines.
struct ChoiceCase {
  const char* name;
  MediaKind kind;
  std::string section;
  std::optional<SendCodec> chosen;
};

// The m= line's formats and the attribute lines are passed separately, so a case can describe
// payloads it never lists, or list ones it never describes. Attribute lines must bring their own
// CRLF.
std::string video_section(const std::string& formats, const std::string& lines) {
  return "m=video 9 UDP/TLS/RTP/SAVPF " + formats + "\r\na=mid:0\r\n" + lines;
}

// Each case picks from these by what it lists on the m= line. 102 and 104 differ only in
// packetization-mode, so listing "104 106" must pass over 104 and give 106 with 42e01f.
const std::string kChromiumH264 =
    "a=rtpmap:102 H264/90000\r\n"
    "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f\r\n"
    "a=rtpmap:103 rtx/90000\r\na=fmtp:103 apt=102\r\n"
    "a=rtpmap:104 H264/90000\r\n"
    "a=fmtp:104 level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42001f\r\n"
    "a=rtpmap:106 H264/90000\r\n"
    "a=fmtp:106 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
    "a=rtpmap:39 H264/90000\r\n"
    "a=fmtp:39 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=4d001f\r\n"
    "a=rtpmap:112 H264/90000\r\n"
    "a=fmtp:112 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=64001f\r\n"
    "a=rtpmap:127 H264/90000\r\n"
    "a=fmtp:127 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=f4001f\r\n";

// Payload 100 is profile 2 and 98 is profile 0. With "100 98" on the m= line, the first is passed
// over and 98 is chosen.
const std::string kChromiumVp9 =
    "a=rtpmap:98 VP9/90000\r\na=fmtp:98 profile-id=0\r\n"
    "a=rtpmap:100 VP9/90000\r\na=fmtp:100 profile-id=2\r\n";

// The id is expected exactly as the peer spelled it: the row with 42E01F wants capitals back,
// although names and values in that fmtp are matched without regard to case.
SendCodec h264(int payload, const char* id) { return {EncoderKind::H264, payload, id}; }

TEST(SendCodecs, FirstEncodableFormatInTheMediaLinesOrder) {
  const ChoiceCase cases[] = {
      {"vp8 first", MediaKind::Video,
       video_section("96 98 102", "a=rtpmap:96 VP8/90000\r\n" + kChromiumVp9 + kChromiumH264),
       SendCodec{EncoderKind::Vp8, 96, ""}},
      {"order of the m= line, not of the rtpmap lines", MediaKind::Video,
       video_section("102 96", "a=rtpmap:96 VP8/90000\r\n" + kChromiumH264), h264(102, "42001f")},
      {"only vp9, profile 2 listed first", MediaKind::Video, video_section("100 98", kChromiumVp9),
       SendCodec{EncoderKind::Vp9, 98, ""}},
      {"vp9 without a profile is profile 0", MediaKind::Video,
       video_section("120", "a=rtpmap:120 vp9/90000\r\n"), SendCodec{EncoderKind::Vp9, 120, ""}},
      {"h264 packetization-mode 0 passed over", MediaKind::Video,
       video_section("104 106", kChromiumH264), h264(106, "42e01f")},
      {"h264 main", MediaKind::Video, video_section("39", kChromiumH264), h264(39, "4d001f")},
      {"h264 high", MediaKind::Video, video_section("112", kChromiumH264), h264(112, "64001f")},
      {"h264 high 4:4:4 is not encoded", MediaKind::Video, video_section("127", kChromiumH264),
       std::nullopt},
      {"h264 without fmtp is mode 0", MediaKind::Video,
       video_section("102", "a=rtpmap:102 H264/90000\r\n"), std::nullopt},
      {"fmtp spaced and in capitals", MediaKind::Video,
       video_section("102",
                     "a=rtpmap:102 h264/90000\r\n"
                     "a=fmtp:102 PROFILE-LEVEL-ID = 42E01F ; packetization-mode=1\r\n"),
       h264(102, "42E01F")},
      {"a profile-level-id that is no id", MediaKind::Video,
       video_section("102",
                     "a=rtpmap:102 H264/90000\r\n"
                     "a=fmtp:102 packetization-mode=1;profile-level-id=42e01f\", x=(\r\n"),
       std::nullopt},
      {"rtx, red and ulpfec only", MediaKind::Video,
       video_section("97 116 117",
                     "a=rtpmap:97 rtx/90000\r\na=rtpmap:116 red/90000\r\n"
                     "a=rtpmap:117 ulpfec/90000\r\n"),
       std::nullopt},
      {"a format without rtpmap", MediaKind::Video,
       video_section("35 96", "a=rtpmap:96 VP8/90000\r\n"), SendCodec{EncoderKind::Vp8, 96, ""}},
      {"a rejected section", MediaKind::Video, "m=video 0 UDP/TLS/RTP/SAVPF 0\r\n", std::nullopt},
      {"formats out of range or not numbers", MediaKind::Video,
       video_section("300 -1 9x 96", "a=rtpmap:96 VP8/90000\r\n"),
       SendCodec{EncoderKind::Vp8, 96, ""}},
      {"opus after others", MediaKind::Audio,
       "m=audio 9 UDP/TLS/RTP/SAVPF 0 109\r\na=rtpmap:0 PCMU/8000\r\n"
       "a=rtpmap:109 opus/48000/2\r\n",
       SendCodec{EncoderKind::Opus, 109, ""}},
      {"video codecs are not audio", MediaKind::Audio,
       video_section("96", "a=rtpmap:96 VP8/90000\r\n"), std::nullopt},
      {"empty", MediaKind::Video, "", std::nullopt},
  };
  for (const ChoiceCase& c : cases) {
    // Both sides are optionals, so a wrong choice and an unexpected refusal both fail here, and
    // the remaining rows still run.
    EXPECT_EQ(sendable_codec(c.kind, c.section), c.chosen) << c.name;
  }
}

TEST(SendCodecs, OpenH264ProfileForEachProfileLevelId) {
  // The first two digits pick the profile and the middle two carry constraint flags: 42 with e0 or
  // c0 is constrained baseline, 42 with 00 is plain baseline, while 64 stays high with 0c. Five
  // digits, seven digits or a non-hex digit give nothing.
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"42e01f", "constrained-baseline"},
      {"42c01e", "constrained-baseline"},
      {"42001f", "baseline"},
      {"4d001f", "main"},
      {"640c1f", "high"},
      {"f4001f", std::nullopt},
      {"58001f", std::nullopt},
      {"42e01", std::nullopt},
      {"42e01f0", std::nullopt},
      {"42g01f", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [id, profile] : cases) EXPECT_EQ(h264_encoder_profile(id), profile) << id;
}

TEST(SendCodecs, PreferencesListTheSentCodecFirstWithItsNumbers) {
  // Takes over the caller's reference to the caps, so a call's result can be passed straight in.
  // Each structure becomes "name/payload", with "/id" added when it has a profile-level-id.
  const auto encodings = [](GstCaps* caps) {
    std::vector<std::string> out;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
      const GstStructure* s = gst_caps_get_structure(caps, i);
      // A structure without the field leaves this at 0, which would show up as "/0" in the list.
      int payload = 0;
      gst_structure_get_int(s, "payload", &payload);
      const char* id = gst_structure_get_string(s, "profile-level-id");
      out.push_back(std::string(gst_structure_get_string(s, "encoding-name")) + "/" +
                    std::to_string(payload) + (id ? std::string("/") + id : ""));
    }
    // Must come after the loop, because the strings read from a structure belong to the caps; by
    // now they have been copied.
    gst_caps_unref(caps);
    return out;
  };
  // GStreamer has to be initialised before any caps are built; the lambda above only runs after
  // this.
  gst_init(nullptr, nullptr);
  using List = std::vector<std::string>;
  EXPECT_EQ(
      encodings(codec_preferences(MediaKind::Video, default_send_codec(MediaKind::Video), {})),
      (List{"VP8/96", "VP9/98", "H264/102/42e01f"}));
  // H264 appears once, with the sent number and id. Its usual entry, 102 with 42e01f, is not
  // listed a second time.
  EXPECT_EQ(encodings(codec_preferences(MediaKind::Video, h264(106, "4d001f"), {})),
            (List{"H264/106/4d001f", "VP8/96", "VP9/98"}));
  // The sent codec took another's usual number: that one is left out.
  EXPECT_EQ(encodings(codec_preferences(MediaKind::Video, {EncoderKind::Vp9, 96, ""}, {})),
            (List{"VP9/96", "H264/102/42e01f"}));
  EXPECT_EQ(encodings(codec_preferences(MediaKind::Audio, {EncoderKind::Opus, 109, ""}, {})),
            (List{"OPUS/109"}));
}

TEST(Fmtp, ReadsTypeParametersAndOneParameter) {
  const auto line = calls::fmtp_of("a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1");
  // Stops the test when nothing was parsed, as the result is dereferenced below.
  ASSERT_TRUE(line);
  EXPECT_EQ(line->payload_type, 102);
  EXPECT_EQ(calls::fmtp_parameter(line->parameters, "packetization-mode"), "1");
  EXPECT_EQ(calls::fmtp_parameter(line->parameters, "Level-Asymmetry-Allowed"), "1");
  // Names are compared whole: "level" is only the beginning of "level-asymmetry-allowed" and must
  // not match it.
  EXPECT_EQ(calls::fmtp_parameter(line->parameters, "level"), std::nullopt);
  // A bare name without "=" counts as absent, unlike "x=" below, which is present with an empty
  // value.
  EXPECT_EQ(calls::fmtp_parameter("apt", "apt"), std::nullopt);
  EXPECT_EQ(calls::fmtp_parameter(";;x=;", "x"), "");
  // Payload types run from 0 to 127, so 128 and -1 are refused. So are a missing parameter part, a
  // blank before the number, another attribute, and a tab where the blank belongs.
  for (const char* wrong : {"a=fmtp:128 apt=1", "a=fmtp:-1 apt=1", "a=fmtp:96", "a=fmtp: 96 x=1",
                            "a=rtpmap:96 VP8/90000", "a=fmtp:96\tx=1"}) {
    EXPECT_FALSE(calls::fmtp_of(wrong)) << wrong;
  }
}

}  // namespace
}  // namespace ruvovi::rtc
