#include <gtest/gtest.h>

#include "calls/rtc/receivable_codecs.hpp"
#include "calls/rtc/remote_senders.hpp"

namespace ruvovi::rtc {
namespace {

std::string section(const std::string& media, const std::string& port, const std::string& rest) {
  return "m=" + media + " " + port + " UDP/TLS/RTP/SAVPF 111\r\n" + rest;
}

struct SendersCase {
  const char* name;
  std::string sdp;
  std::vector<
      std::tuple<std::size_t, std::optional<std::string>, MediaKind, std::optional<std::string>>>
      expected;
};

class RemoteSenders : public testing::TestWithParam<SendersCase> {};

TEST_P(RemoteSenders, InTheDescription) {
  const SendersCase& c = GetParam();
  std::vector<
      std::tuple<std::size_t, std::optional<std::string>, MediaKind, std::optional<std::string>>>
      found;
  for (const RemoteSender& s : remote_senders(c.sdp)) {
    found.emplace_back(s.mline, s.mid, s.kind, s.track_id);
  }
  EXPECT_EQ(found, c.expected);
}

const std::string kSession = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";

INSTANTIATE_TEST_SUITE_P(
    Sections, RemoteSenders,
    testing::Values(
        SendersCase{"SendingSectionsWithTheirTrackIds",
                    kSession + section("audio", "9", "a=mid:0\r\na=sendrecv\r\na=msid:s a1\r\n") +
                        section("video", "9", "a=mid:1\r\na=sendonly\r\na=msid:- v1\r\n") +
                        "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:2\r\n",
                    {{0, "0", MediaKind::Audio, "a1"}, {1, "1", MediaKind::Video, "v1"}}},
        SendersCase{"NotSendingOrRejected",
                    kSession + section("audio", "9", "a=mid:a\r\na=recvonly\r\na=msid:s a1\r\n") +
                        section("video", "0", "a=mid:v\r\na=msid:s v1\r\n") +
                        section("video", "9", "a=mid:w\r\na=inactive\r\n"),
                    {}},
        SendersCase{"NoMsidNoMidNoDirection",
                    kSession + section("video", "9", "a=msid:onlystream\r\n") +
                        section("audio", "9", "a=msid:s  \r\n"),
                    {{0, std::nullopt, MediaKind::Video, std::nullopt},
                     {1, std::nullopt, MediaKind::Audio, std::nullopt}}},
        SendersCase{"Empty", "", {}}),
    [](const auto& info) { return info.param.name; });

struct CodecsCase {
  const char* name;
  std::string answer;
  std::string expected;
};

class ReceivableCodecs : public testing::TestWithParam<CodecsCase> {};

TEST_P(ReceivableCodecs, InTheAnswer) {
  EXPECT_EQ(with_receivable_codecs(GetParam().answer), GetParam().expected);
}

const std::string kVideoAttributes =
    "a=mid:1\r\na=rtcp-fb:* transport-cc\r\n"
    "a=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 nack\r\n"
    "a=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n"
    "a=rtpmap:45 AV1/90000\r\na=rtcp-fb:45 nack\r\na=fmtp:45 level-idx=5;profile=0\r\n"
    "a=rtpmap:46 rtx/90000\r\na=fmtp:46 apt=45\r\n"
    "a=rtpmap:102 H264/90000\r\na=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1\r\n"
    "a=rtpmap:98 VP9/90000\r\n"
    "a=rtpmap:116 red/90000\r\na=rtpmap:117 rtx/90000\r\na=fmtp:117 apt=116\r\n"
    "a=rtpmap:118 ulpfec/90000\r\n";
const std::string kKeptVideo =
    "a=mid:1\r\na=rtcp-fb:* transport-cc\r\n"
    "a=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 nack\r\n"
    "a=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n"
    "a=rtpmap:102 H264/90000\r\na=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1\r\n"
    "a=rtpmap:98 VP9/90000\r\n";
const std::string kAudio =
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 63 9\r\na=mid:0\r\na=rtpmap:111 opus/48000/2\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\na=rtpmap:63 red/48000/2\r\na=fmtp:63 111/111\r\n"
    "a=rtpmap:9 G722/8000\r\n";
const std::string kData = "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:2\r\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, ReceivableCodecs,
    testing::Values(
        CodecsCase{"OnlyWhatIsDecodedAndItsRepairs",
                   kSession + kAudio +
                       "m=video 9 UDP/TLS/RTP/SAVPF 96 97 45 46 102 98 116 117 118\r\n" +
                       kVideoAttributes + kData,
                   kSession +
                       "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=rtpmap:111 opus/48000/2\r\n"
                       "a=fmtp:111 minptime=10;useinbandfec=1\r\n" +
                       "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 98\r\n" + kKeptVideo + kData},
        CodecsCase{"NothingDecodedRejectsTheSection",
                   kSession +
                       "m=video 9 UDP/TLS/RTP/SAVPF 45 46\r\na=mid:1\r\na=rtpmap:45 AV1/90000\r\n"
                       "a=rtpmap:46 rtx/90000\r\na=fmtp:46 apt=45\r\n",
                   kSession + "m=video 0 UDP/TLS/RTP/SAVPF 45\r\na=mid:1\r\n"},
        CodecsCase{"NoMediaUnchanged", kSession + kData, kSession + kData}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ruvovi::rtc
