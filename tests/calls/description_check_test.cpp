/*
 * Checks the text validation of session descriptions and ICE candidates, and the reading of mids
 * from media sections. Both validators either accept the text or answer one error of the form
 * "Failed to parse sdp: line - reason", and the tables compare that whole string, so a change of
 * wording or punctuation fails them. The mid reader is tested apart, on text the validator is
 * never asked about. Each call stands alone, with no state kept between cases.
 */
#include "calls/rtc/description_check.hpp"

#include <gtest/gtest.h>

namespace ruvovi::rtc {
namespace {

// A data-channel description with one section, a mid, a candidate and the CRLF line ends that SDP
// prescribes. It covers the session, media and attribute lines in one accepted text.
const std::string kValid =
    "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
    "a=group:BUNDLE 0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "c=IN IP4 0.0.0.0\r\na=mid:0\r\n"
    "a=candidate:1 1 udp 2113937151 10.0.0.1 50000 typ host generation 0\r\n"
    "a=sctp-port:5000\r\n";

TEST(SessionDescriptionCheck, AcceptsAWellFormedDescription) {
  EXPECT_TRUE(check_session_description(kValid).has_value());
  // Bare LF line ends are accepted too, and so is a description that has no media section.
  EXPECT_TRUE(check_session_description("v=0\no=- 1 1 IN IP4 0.0.0.0\ns=-\nt=0 0\n").has_value());
}

struct Bad {
  const char* name;
  std::string sdp;
  std::string error;
};

class SessionDescriptionRefusal : public testing::TestWithParam<Bad> {};

TEST_P(SessionDescriptionRefusal, NamesTheLineAndTheFault) {
  const auto checked = check_session_description(GetParam().sdp);
  // Stops the case here, as an accepted description has no error to read.
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), GetParam().error);
}

// The quoted line is the one at fault, or blank when the text is empty. NoSessionName also quotes
// a blank line although a t= line is there, whereas NoTiming quotes the m= line found in place of
// t=. Field counts leave out the type letter: "o=- 1 IN IP4" has 4 of 6 fields. BadCandidate ends
// after "typ", which makes 7 fields where 8 are needed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionDescriptionRefusal,
    testing::Values(
        Bad{"Empty", "", "Failed to parse sdp:  - Expect line: v="},
        Bad{"Garbage", "hello world", "Failed to parse sdp: hello world - Expect line: v="},
        Bad{"Version", "v=1\r\n", "Failed to parse sdp: v=1 - Unsupported version."},
        Bad{"NotALine", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\nbogus\r\n",
            "Failed to parse sdp: bogus - Invalid SDP line."},
        Bad{"UpperCaseType", "v=0\r\nO=- 1 1 IN IP4 0.0.0.0\r\n",
            "Failed to parse sdp: O=- 1 1 IN IP4 0.0.0.0 - Invalid SDP line."},
        Bad{"OriginFields", "v=0\r\no=- 1 IN IP4\r\n",
            "Failed to parse sdp: o=- 1 IN IP4 - Expects 6 fields."},
        Bad{"NoTiming", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nm=audio 9 RTP/AVP 0\r\n",
            "Failed to parse sdp: m=audio 9 RTP/AVP 0 - Expect line: t="},
        Bad{"NoSessionName", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\nt=0 0\r\n",
            "Failed to parse sdp:  - Expect line: s="},
        Bad{"MediaFields", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=audio 9\r\n",
            "Failed to parse sdp: m=audio 9 - Expects at least 4 fields."},
        Bad{"MediaPort", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=audio x RTP/AVP 0\r\n",
            "Failed to parse sdp: m=audio x RTP/AVP 0 - Invalid value: x."},
        Bad{"EmptyAttribute", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=\r\n",
            "Failed to parse sdp: a= - Invalid SDP line."},
        Bad{"BadCandidate",
            "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=candidate:1 1 udp 1 10.0.0.1 9 "
            "typ\r\n",
            "Failed to parse sdp: a=candidate:1 1 udp 1 10.0.0.1 9 typ - Expect at least 8 "
            "fields."}),
    [](const testing::TestParamInfo<Bad>& info) { return info.param.name; });

struct CandidateCase {
  const char* name;
  std::string candidate;
  std::string error;  // empty: accepted
};

class CandidateCheck : public testing::TestWithParam<CandidateCase> {};

TEST_P(CandidateCheck, AcceptsOrNamesTheFault) {
  const auto checked = check_candidate(GetParam().candidate);
  if (GetParam().error.empty()) {
    EXPECT_TRUE(checked.has_value()) << checked.error();
  } else {
    ASSERT_FALSE(checked.has_value());
    // The candidate comes without "a=", yet the error quotes it as an attribute line, so the
    // expected texts carry that prefix.
    EXPECT_EQ(checked.error(), GetParam().error);
  }
}

// Host has its transport in capitals and is accepted, so that field is compared without regard to
// case. Relay shows that further fields may follow the type. Port fails because 70000 is above
// 65535, the largest port number.
INSTANTIATE_TEST_SUITE_P(
    Cases, CandidateCheck,
    testing::Values(
        CandidateCase{"Host", "candidate:1 1 UDP 2015363327 10.0.0.1 46357 typ host", ""},
        CandidateCase{"Relay",
                      "candidate:9 1 udp 41885439 10.0.0.3 3478 typ relay raddr 0.0.0.0 rport 0",
                      ""},
        CandidateCase{"NoPrefix", "1 1 udp 1 10.0.0.1 9 typ host",
                      "Failed to parse sdp: a=1 1 udp 1 10.0.0.1 9 typ host - Expect line: "
                      "candidate:"},
        CandidateCase{"Transport", "candidate:1 1 sctp 1 10.0.0.1 9 typ host",
                      "Failed to parse sdp: a=candidate:1 1 sctp 1 10.0.0.1 9 typ host - "
                      "Unsupported transport type."},
        CandidateCase{"Port", "candidate:1 1 udp 1 10.0.0.1 70000 typ host",
                      "Failed to parse sdp: a=candidate:1 1 udp 1 10.0.0.1 70000 typ host - "
                      "Invalid value: 70000."},
        CandidateCase{"Type", "candidate:1 1 udp 1 10.0.0.1 9 typ local",
                      "Failed to parse sdp: a=candidate:1 1 udp 1 10.0.0.1 9 typ local - "
                      "Unsupported candidate type."}),
    [](const testing::TestParamInfo<CandidateCase>& info) { return info.param.name; });

TEST(MediaSectionMids, FirstMidOfEachSection) {
  // The mid before the first m= line belongs to no section and is skipped. The first section has
  // two, of which "a" wins, and the second has none but keeps its place as an empty entry, so
  // positions still match the sections. The text mixes CRLF and LF on purpose of coverage, and its
  // m= lines are too short for the validator.
  const auto mids = media_section_mids(
      "v=0\r\na=mid:x\r\nm=audio\r\na=mid:a\r\na=mid:b\r\nm=video\r\n"
      "m=application\na=mid:data\n");
  // The size is asserted before the entries are read, since a shorter result would be indexed out
  // of bounds.
  ASSERT_EQ(mids.size(), 3u);
  EXPECT_EQ(mids[0], "a");
  EXPECT_EQ(mids[1], std::nullopt);
  EXPECT_EQ(mids[2], "data");
}

}  // namespace
}  // namespace ruvovi::rtc
