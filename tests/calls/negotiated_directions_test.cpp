// The directions an applied answer settles, from either side of the negotiation.
#include "calls/rtc/negotiated_directions.hpp"

#include <gtest/gtest.h>

namespace ruvovi::rtc {
namespace {

// Each section tests one rule: mid 1 puts its direction before its mid, mid 4 has port 0, mid 5
// names no direction, and the data section has no mid and so appears in neither expected map.
constexpr const char* kAnswer =
    "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=sendrecv\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=recvonly\r\na=mid:1\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:2\r\na=sendonly\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:3\r\na=inactive\r\n"
    "m=video 0 UDP/TLS/RTP/SAVPF 96\r\na=mid:4\r\na=sendrecv\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:5\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n";

using D = TransceiverDirection;

// With true the directions stay as written; with false sendonly and recvonly swap, while sendrecv
// and inactive read the same from both sides. Port 0 gives Stopped despite the sendrecv line, and
// a missing direction means SendRecv.
TEST(NegotiatedDirections, OurAnswerAsWrittenTheirsSeenFromOurSide) {
  const std::map<std::string, D> ours = {{"0", D::SendRecv}, {"1", D::RecvOnly},
                                         {"2", D::SendOnly}, {"3", D::Inactive},
                                         {"4", D::Stopped},  {"5", D::SendRecv}};
  EXPECT_EQ(negotiated_directions(kAnswer, true), ours);
  const std::map<std::string, D> theirs = {{"0", D::SendRecv}, {"1", D::SendOnly},
                                           {"2", D::RecvOnly}, {"3", D::Inactive},
                                           {"4", D::Stopped},  {"5", D::SendRecv}};
  EXPECT_EQ(negotiated_directions(kAnswer, false), theirs);
}

// Section a inherits the session's sendonly, seen from our side as RecvOnly, while v's own
// inactive overrides it. The lines end in a bare newline here, so both line endings must parse.
// Empty text gives an empty map.
TEST(NegotiatedDirections, ASessionLevelDirectionIsEverySectionsDefault) {
  const char* answer =
      "v=0\nt=0 0\na=sendonly\nm=audio 9 RTP/AVP 0\na=mid:a\nm=video 9 RTP/AVP 96\na=mid:v\n"
      "a=inactive\n";
  EXPECT_EQ(negotiated_directions(answer, false),
            (std::map<std::string, D>{{"a", D::RecvOnly}, {"v", D::Inactive}}));
  EXPECT_TRUE(negotiated_directions("", true).empty());
}

}  // namespace
}  // namespace ruvovi::rtc
