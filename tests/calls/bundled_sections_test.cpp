/*
 * Checks text rewrites of session descriptions by comparing whole strings, so line order and line
 * ends count too. The first rewrite takes an offer and the mids already negotiated, and turns
 * their bundle-only sections with port 0 back into ordinary ones. It also takes rejected sections
 * out of the bundle group. The second fills in transport lines missing from rejected sections of
 * an answer by copying them from a live section. In both, port 0 means rejected unless
 * a=bundle-only stands beside it. Reading the mids of the bundle group is tested on its own.
 */
#include "calls/rtc/bundled_sections.hpp"

#include <gtest/gtest.h>

#include "calls/rtc/rejected_sections.hpp"

namespace ruvovi::rtc {
namespace {

// Builds an audio, a video and a data section with mids 0, 1 and 2. Input and expected text both
// come from here, so the arguments that differ in a case are exactly the change it expects.
// `group` is a complete line with its line end, or empty for no group.
std::string offer(const std::string& group, const std::string& video_port, bool video_bundle_only,
                  const std::string& data_port, bool data_bundle_only) {
  return "v=0\r\ns=-\r\nt=0 0\r\n" + group +
         "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\n"
         "m=video " +
         video_port + " UDP/TLS/RTP/SAVPF 96\r\n" + (video_bundle_only ? "a=bundle-only\r\n" : "") +
         "a=mid:1\r\nm=application " + data_port + " UDP/DTLS/SCTP webrtc-datachannel\r\n" +
         (data_bundle_only ? "a=bundle-only\r\n" : "") + "a=mid:2\r\na=sctp-port:5000\r\n";
}

// `negotiated` lists the mids agreed before this offer; it is empty for a first offer.
struct Case {
  const char* name;
  std::string offer;
  std::vector<std::string> negotiated;
  std::string expected;
};

class NegotiatedSectionsKept : public testing::TestWithParam<Case> {};

TEST_P(NegotiatedSectionsKept, InTheOffer) {
  const Case& c = GetParam();
  EXPECT_EQ(with_negotiated_sections_kept(c.offer, c.negotiated), c.expected);
}

const std::string kGroup = "a=group:BUNDLE 0 1 2\r\n";

// A bundle-only section gets port 9 and loses the attribute when its mid was negotiated; otherwise
// it stays as it is. In "RejectedSectionLeavesTheGroup" video has port 0 without bundle-only, so
// mid 1 leaves the group although it was negotiated, and data is still reopened. When no mid would
// remain, the whole group line goes. Without a group nothing changes, even for negotiated mids.
INSTANTIATE_TEST_SUITE_P(
    Offers, NegotiatedSectionsKept,
    testing::Values(Case{"LaterOfferReopensBoth",
                         offer(kGroup, "0", true, "0", true),
                         {"0", "1", "2"},
                         offer(kGroup, "9", false, "9", false)},
                    Case{"FirstOfferUnchanged",
                         offer(kGroup, "0", true, "0", true),
                         {},
                         offer(kGroup, "0", true, "0", true)},
                    Case{"NewSectionStaysBundleOnly",
                         offer(kGroup, "0", true, "0", true),
                         {"0", "1"},
                         offer(kGroup, "9", false, "0", true)},
                    Case{"RejectedSectionLeavesTheGroup",
                         offer(kGroup, "0", false, "0", true),
                         {"0", "1", "2"},
                         offer("a=group:BUNDLE 0 2\r\n", "0", false, "9", false)},
                    Case{"EveryMediaRejected",
                         offer("a=group:BUNDLE 1 2\r\n", "0", false, "0", false),
                         {"1"},
                         offer("", "0", false, "0", false)},
                    Case{"NoGroup",
                         offer("", "0", true, "0", true),
                         {"0", "1", "2"},
                         offer("", "0", true, "0", true)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BundleMids, FirstGroupOfTheSessionOnly) {
  // The double space must not produce an empty mid, and the second group is ignored.
  EXPECT_EQ(bundle_mids("v=0\r\na=group:BUNDLE a  b\r\na=group:BUNDLE c\r\nm=audio 9 x\r\n"),
            (std::vector<std::string>{"a", "b"}));
  // BUNDLEX must not match as a prefix of BUNDLE, and a group line after the first m= line belongs
  // to a media section, not to the session.
  EXPECT_EQ(bundle_mids("v=0\r\na=group:BUNDLEX a\r\nm=audio 9 x\r\na=group:BUNDLE b\r\n"),
            std::vector<std::string>{});
  // Lines may end in a bare line feed, and a group without mids gives an empty list.
  EXPECT_EQ(bundle_mids("v=0\na=group:BUNDLE\n"), std::vector<std::string>{});
}

struct RejectedCase {
  const char* name;
  std::string answer;
  std::string expected;
};

class RejectedSectionsCompleted : public testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedSectionsCompleted, ForWebrtcbin) {
  EXPECT_EQ(with_rejected_sections_completed(GetParam().answer), GetParam().expected);
}

const std::string kHead = "v=0\r\ns=-\r\nt=0 0\r\n";
// The live section, whose ufrag, password and setup lines are the ones that a rejected section can
// take over.
const std::string kLive =
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=ice-ufrag:u\r\na=ice-pwd:p\r\na=setup:active\r\n"
    "a=mid:0\r\n";

// Each of the three lines is added only if the section lacks it, after the section's own lines.
// "OwnCredentialsKept" therefore gains just a=setup. If the text does not end in a line end, one
// is put in first, so that the added line does not run into the m= line. A bundle-only section is
// not a rejected one and stays untouched, and with no live section there is nothing to copy.
INSTANTIATE_TEST_SUITE_P(
    Answers, RejectedSectionsCompleted,
    testing::Values(
        RejectedCase{"BareRejectedSectionTakesTheLiveOnes",
                     kHead + kLive + "m=audio 0 UDP/TLS/RTP/SAVPF 0\r\na=mid:1\r\n",
                     kHead + kLive +
                         "m=audio 0 UDP/TLS/RTP/SAVPF 0\r\na=mid:1\r\na=ice-ufrag:u\r\n"
                         "a=ice-pwd:p\r\na=setup:active\r\n"},
        RejectedCase{"WithoutFinalLineEnd", kHead + kLive + "m=audio 0 RTP/AVP 0",
                     kHead + kLive +
                         "m=audio 0 RTP/AVP 0\r\na=ice-ufrag:u\r\na=ice-pwd:p\r\n"
                         "a=setup:active\r\n"},
        RejectedCase{"OwnCredentialsKept",
                     kHead + kLive + "m=audio 0 RTP/AVP 0\r\na=ice-ufrag:x\r\na=ice-pwd:y\r\n",
                     kHead + kLive +
                         "m=audio 0 RTP/AVP 0\r\na=ice-ufrag:x\r\na=ice-pwd:y\r\n"
                         "a=setup:active\r\n"},
        RejectedCase{"BundleOnlyAndLiveUnchanged",
                     kHead + kLive + "m=audio 0 RTP/AVP 0\r\na=bundle-only\r\na=mid:1\r\n",
                     kHead + kLive + "m=audio 0 RTP/AVP 0\r\na=bundle-only\r\na=mid:1\r\n"},
        RejectedCase{"NothingToTake", kHead + "m=audio 0 RTP/AVP 0\r\n",
                     kHead + "m=audio 0 RTP/AVP 0\r\n"},
        RejectedCase{"NoSections", kHead, kHead}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ruvovi::rtc
