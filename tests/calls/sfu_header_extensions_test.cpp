/*
 * Checks how RTP header extension ids in an SDP text are renumbered to the ids an SFU expects.
 * Four well-known URIs have fixed ids 1 to 4; any other extension takes the next free id from 5
 * up, recorded in an ExtensionIds map that the caller owns. Passing the same map to later calls is
 * what keeps ids stable between offers. Most tests build a description from small text helpers and
 * compare the complete output, so line order, line ends and unrelated lines are checked along with
 * the ids.
 */
#include "calls/sdp/sfu_header_extensions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ruvovi::calls {
namespace {

// Lines placed directly after this are session level, since no m= line has opened a section yet.
const std::string kSession = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";

// Ends in CRLF; tests about other line ends or directions write their lines by hand.
std::string extmap(int id, const std::string& uri) {
  return "a=extmap:" + std::to_string(id) + " " + uri + "\r\n";
}

// Never one of the fixed URIs, so each distinct n uses up one dynamic id.
std::string other_uri(int n) { return "urn:example:ext-" + std::to_string(n); }

// Ids 9, 8, 7, 6 become 4, 3, 2, 1 while the lines keep their places: the id depends on the URI,
// not on order or on the incoming number. Fixed ids are not recorded, so the map counts dynamic
// keys only.
TEST(SfuHeaderExtensions, FixedUrisGetFixedIdsAndLeaveTheMapEmpty) {
  ExtensionIds ids;
  const std::string sdp = kSession + "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n" +
                          extmap(9, "urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id") +
                          extmap(8, "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id") +
                          extmap(7, "urn:ietf:params:rtp-hdrext:sdes:mid") +
                          extmap(6, std::string(kTransportWideCcUri));
  const std::string expected = kSession + "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n" +
                               extmap(4, "urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id") +
                               extmap(3, "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id") +
                               extmap(2, "urn:ietf:params:rtp-hdrext:sdes:mid") +
                               extmap(1, std::string(kTransportWideCcUri));
  EXPECT_EQ(rewrite_sfu_header_extensions(ids, sdp).value(), expected);
  EXPECT_TRUE(ids.empty());
}

TEST(SfuHeaderExtensions, DynamicIdsFollowFirstUseAndSkipFifteen) {
  std::string sdp = kSession + "a=extmap-allow-mixed\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n";
  std::string expected = sdp;
  // Ten ids from 5 to 14, then 16 for the eleventh. 15 is skipped because the one-byte header form
  // reserves it, and 16 needs the two-byte form, hence the allow-mixed line in the input.
  const std::vector<int> wanted = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16};
  for (int i = 0; i < 11; ++i) {
    // Every line comes in with id 1, which shows that the incoming id, even a duplicate, plays no
    // part in the choice.
    sdp += extmap(1, other_uri(i));
    expected += extmap(wanted[static_cast<std::size_t>(i)], other_uri(i));
  }
  ExtensionIds ids;
  EXPECT_EQ(rewrite_sfu_header_extensions(ids, sdp).value(), expected);
  EXPECT_EQ(ids.size(), 11u);
  EXPECT_EQ(ids.at(other_uri(10)), 16);
}

TEST(SfuHeaderExtensions, IdsStayTheSameAcrossSectionsAndOffers) {
  // Shared by both calls. The first gives URI 1 id 5 and URI 2 id 6, also where URI 2 returns in
  // the video section with another number. In the second, URI 3 comes first in the text but still
  // gets 7, as 5 and 6 are taken.
  ExtensionIds ids;
  const std::string first = kSession + "m=audio 9 RTP/SAVPF 111\r\n" + extmap(3, other_uri(1)) +
                            extmap(4, other_uri(2)) + "m=video 9 RTP/SAVPF 96\r\n" +
                            extmap(12, other_uri(2));
  EXPECT_EQ(rewrite_sfu_header_extensions(ids, first).value(),
            kSession + "m=audio 9 RTP/SAVPF 111\r\n" + extmap(5, other_uri(1)) +
                extmap(6, other_uri(2)) + "m=video 9 RTP/SAVPF 96\r\n" + extmap(6, other_uri(2)));
  // A renegotiation lists them in another order and adds one.
  const std::string second = kSession + "m=audio 9 RTP/SAVPF 111\r\n" + extmap(1, other_uri(3)) +
                             extmap(2, other_uri(2)) + extmap(3, other_uri(1));
  EXPECT_EQ(rewrite_sfu_header_extensions(ids, second).value(),
            kSession + "m=audio 9 RTP/SAVPF 111\r\n" + extmap(7, other_uri(3)) +
                extmap(6, other_uri(2)) + extmap(5, other_uri(1)));
}

// Only the number is replaced. "+07" and "007" are both accepted as ids, a direction suffix and
// trailing attributes survive, and a bare newline or a missing final line end stays as it was.
TEST(SfuHeaderExtensions, KeepsDirectionAttributesAndLineEnds) {
  ExtensionIds ids;
  const std::string sdp = kSession +
                          "a=extmap:3/sendonly urn:ietf:params:rtp-hdrext:sdes:mid attr x\r\n"
                          "a=extmap:+07 urn:example:a\n"
                          "a=extmap:007/recvonly urn:example:b";
  EXPECT_EQ(rewrite_sfu_header_extensions(ids, sdp).value(),
            kSession +
                "a=extmap:2/sendonly urn:ietf:params:rtp-hdrext:sdes:mid attr x\r\n"
                "a=extmap:5 urn:example:a\n"
                "a=extmap:6/recvonly urn:example:b");
}

// The key is the encrypt URI together with the URI it wraps. Plain and encrypted "urn:example:a"
// therefore get 5 and 6, and an encrypted mid gets the dynamic id 7 instead of the fixed 2.
TEST(SfuHeaderExtensions, EncryptedExtensionIsItsOwnKey) {
  ExtensionIds ids;
  const std::string sdp =
      kSession + "a=extmap:1 urn:example:a\r\n" +
      "a=extmap:2 urn:ietf:params:rtp-hdrext:encrypt urn:example:a\r\n" +
      "a=extmap:3 urn:ietf:params:rtp-hdrext:encrypt urn:ietf:params:rtp-hdrext:sdes:mid\r\n";
  EXPECT_EQ(
      rewrite_sfu_header_extensions(ids, sdp).value(),
      kSession + "a=extmap:5 urn:example:a\r\n" +
          "a=extmap:6 urn:ietf:params:rtp-hdrext:encrypt urn:example:a\r\n" +
          "a=extmap:7 urn:ietf:params:rtp-hdrext:encrypt urn:ietf:params:rtp-hdrext:sdes:mid\r\n");
  EXPECT_EQ(ids.at("urn:ietf:params:rtp-hdrext:encrypt urn:example:a"), 6);
}

// One line appended at session level, and the error code it must produce.
struct BadLine {
  std::string line;
  std::string code;
};

class SfuHeaderExtensionErrors : public testing::TestWithParam<BadLine> {};

TEST_P(SfuHeaderExtensionErrors, RejectsWithItsCode) {
  ExtensionIds ids;
  const auto result = rewrite_sfu_header_extensions(ids, kSession + GetParam().line);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), GetParam().code);
}

// The code names the first part that fails: nothing but blanks after the colon, then an id that is
// not a number from 1 to 255, then a missing URI. A lone "+" is no number although "+07" is, and
// the encrypt URI without a wrapped one counts as missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SfuHeaderExtensionErrors,
    testing::Values(BadLine{"a=extmap:", "invalid-sfu-rtp-extension"},
                    BadLine{"a=extmap:  \r\n", "invalid-sfu-rtp-extension"},
                    BadLine{"a=extmap:0 urn:example:a\r\n", "invalid-sfu-rtp-extension-id"},
                    BadLine{"a=extmap:256 urn:example:a\r\n", "invalid-sfu-rtp-extension-id"},
                    BadLine{"a=extmap:x urn:example:a\r\n", "invalid-sfu-rtp-extension-id"},
                    BadLine{"a=extmap:+ urn:example:a\r\n", "invalid-sfu-rtp-extension-id"},
                    BadLine{"a=extmap:/sendrecv urn:example:a\r\n", "invalid-sfu-rtp-extension-id"},
                    BadLine{"a=extmap:99999999999 urn:example:a\r\n",
                            "invalid-sfu-rtp-extension-id"},
                    BadLine{"a=extmap:5\r\n", "invalid-sfu-rtp-extension-uri"},
                    BadLine{"a=extmap:5/sendonly", "invalid-sfu-rtp-extension-uri"},
                    BadLine{"a=extmap:5 urn:ietf:params:rtp-hdrext:encrypt\r\n",
                            "invalid-sfu-rtp-extension-uri"}));

// Sections are counted from 1, so a mixed_section of 0 adds section_extra nowhere. The extensions
// follow the last m= line and belong to that section alone; with an empty map they take 5 to 14
// and then 16.
std::string eleven_extensions_in(std::size_t section_count, const std::string& section_extra,
                                 std::size_t mixed_section) {
  std::string sdp = kSession;
  for (std::size_t s = 1; s <= section_count; ++s) {
    sdp += "m=video 9 RTP/SAVPF 96\r\n";
    if (s == mixed_section) sdp += section_extra;
  }
  for (int i = 0; i < 11; ++i) sdp += extmap(1, other_uri(i));
  return sdp;
}

TEST(SfuHeaderExtensions, TwoByteIdsNeedExtmapAllowMixedInTheirSection) {
  // The eleventh key (id 16) sits in the last section.
  ExtensionIds no_mixed;
  EXPECT_EQ(rewrite_sfu_header_extensions(no_mixed, eleven_extensions_in(2, "", 0)).error(),
            "sfu-rtp-extensions-require-extmap-allow-mixed");
  EXPECT_EQ(no_mixed.size(), 11u);  // the failing key stays

  ExtensionIds in_section;
  EXPECT_TRUE(rewrite_sfu_header_extensions(in_section,
                                            eleven_extensions_in(2, "a=extmap-allow-mixed\r\n", 2))
                  .has_value());

  // Allowing mixed headers in section 1 does nothing for id 16 in section 2.
  ExtensionIds other_section;
  EXPECT_EQ(rewrite_sfu_header_extensions(other_section,
                                          eleven_extensions_in(2, "a=extmap-allow-mixed\r\n", 1))
                .error(),
            "sfu-rtp-extensions-require-extmap-allow-mixed");

  // The attribute must match exactly; one trailing space and it is not recognised.
  ExtensionIds trailing_space;
  EXPECT_EQ(rewrite_sfu_header_extensions(trailing_space,
                                          eleven_extensions_in(2, "a=extmap-allow-mixed \r\n", 2))
                .error(),
            "sfu-rtp-extensions-require-extmap-allow-mixed");

  ExtensionIds session_level;
  // substr(5) cuts the helper's own "v=0\r\n", so the attribute lands right after the version
  // line, ahead of the first m= line, and covers both sections.
  const std::string sdp =
      "v=0\r\na=extmap-allow-mixed\r\n" + eleven_extensions_in(2, "", 0).substr(5);
  EXPECT_TRUE(rewrite_sfu_header_extensions(session_level, sdp).has_value());
}

// Ids 5 to 255 are 251 numbers, less the skipped 15, which leaves 250. URI 249 is the 250th key
// and takes 255; URI 250 finds no id left.
TEST(SfuHeaderExtensions, OnlyTwoHundredFiftyDynamicKeysFit) {
  ExtensionIds ids;
  std::string sdp = kSession + "a=extmap-allow-mixed\r\n";
  for (int i = 0; i < 250; ++i) sdp += extmap(1, other_uri(i));
  const auto full = rewrite_sfu_header_extensions(ids, sdp);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(ids.at(other_uri(249)), 255);
  EXPECT_EQ(rewrite_sfu_header_extensions(ids, sdp + extmap(1, other_uri(250))).error(),
            "sfu-rtp-extension-limit");
  // Known keys still pass once the map is full.
  EXPECT_TRUE(rewrite_sfu_header_extensions(ids, sdp).has_value());
}

// Near misses and odd text must come through unchanged: a bare newline, an empty line, a line that
// is not SDP, "a=extmapx:" with its extra letter, and a last line without an end.
TEST(SfuHeaderExtensions, OtherLinesPassByteForByte) {
  ExtensionIds ids;
  const std::string sdp = kSession + "a=extmap-allow-mixed\r\nm=audio 9 RTP/SAVPF 111\n\r\nx\r\n" +
                          "a=extmapx:1 urn:example:a\r\n" + "a=rtpmap:111 opus/48000/2";
  EXPECT_EQ(rewrite_sfu_header_extensions(ids, sdp).value(), sdp);
}

}  // namespace
}  // namespace ruvovi::calls
