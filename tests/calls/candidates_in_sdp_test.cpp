/*
 * Checks how candidates are written into a session description. Each table case passes its text as
 * an answer together with a candidate list and compares the whole output, so a line that is
 * missing, added or out of order fails. The cases also fix the line ends: whatever the input uses,
 * each output line ends in CRLF.
 */
#include "calls/sdp/candidates_in_sdp.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ruvovi::calls {
namespace {

// The last field is 0 in every case and shows up in no expected text.
Candidate sdp_candidate(std::string text, std::optional<std::string> mid) {
  return Candidate{std::move(text), std::move(mid), 0};
}

struct Case {
  const char* name;
  std::string sdp;
  std::vector<Candidate> candidates;
  std::string expected;
};

class AddCandidatesToSdp : public testing::TestWithParam<Case> {};

TEST_P(AddCandidatesToSdp, WritesCandidatesAfterTheirMid) {
  const Case& c = GetParam();
  const Sdp out = add_candidates_to_sdp(Sdp{"answer", c.sdp}, c.candidates);
  EXPECT_EQ(out.type, "answer");
  EXPECT_EQ(out.sdp, c.expected);
}

// A candidate whose mid matches no line is dropped without an error, and "0 " does not match 0.
// The names become part of the test names, so they hold only letters.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddCandidatesToSdp,
    testing::Values(
        Case{"EveryLineEndsInCrLf", "v=0\nm=audio\r\na=x", {}, "v=0\r\nm=audio\r\na=x\r\n"},
        Case{"NoFinalEmptyLine", "v=0\r\n", {}, "v=0\r\n"},
        Case{"EmptyLinesInsideStay", "v=0\n\nt=0", {}, "v=0\r\n\r\nt=0\r\n"},
        Case{"CandidatesFollowTheirMidInListOrder",
             "m=audio\r\na=mid:0\r\na=x\r\nm=application\r\na=mid:1\r\n",
             {sdp_candidate("candidate:1", "1"), sdp_candidate("candidate:2", "0"),
              sdp_candidate("candidate:3", "1")},
             "m=audio\r\na=mid:0\r\na=candidate:2\r\na=x\r\nm=application\r\na=mid:1\r\n"
             "a=candidate:1\r\na=candidate:3\r\n"},
        Case{"WithoutMidOrUnknownMidLeftOut",
             "a=mid:0\r\n",
             {sdp_candidate("candidate:1", std::nullopt), sdp_candidate("candidate:2", "9"),
              sdp_candidate("candidate:3", "0 ")},
             "a=mid:0\r\n"},
        Case{"MidComparedByteForByte",
             "a=mid:a\r\na=mid:A\r\n",
             {sdp_candidate("candidate:1", "A")},
             "a=mid:a\r\na=mid:A\r\na=candidate:1\r\n"},
        Case{"RepeatedMidGetsCandidatesTwice",
             "a=mid:0\na=mid:0\n",
             {sdp_candidate("candidate:1", "0")},
             "a=mid:0\r\na=candidate:1\r\na=mid:0\r\na=candidate:1\r\n"}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace ruvovi::calls
