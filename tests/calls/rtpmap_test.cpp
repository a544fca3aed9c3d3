// Reading "a=rtpmap:" lines, including the ones a careless or hostile peer writes.
#include "calls/sdp/rtpmap.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ruvovi::calls {
namespace {

// A case that expects nothing leaves the encoding empty, and the loop never compares it.
struct RtpMapCase {
  const char* line;
  int payload_type;  // -1: not read
  const char* encoding;
};

TEST(RtpMap, ReadsTypeAndEncodingOrNothing) {
  // 128 is one past the largest seven-bit payload type. 4294967392 is 2^32 + 96, so a reader that
  // cut it to 32 bits would wrongly answer 96.
  const RtpMapCase cases[] = {
      {"a=rtpmap:96 VP8/90000", 96, "VP8"}, {"a=rtpmap:111 opus/48000/2", 111, "opus"},
      {"a=rtpmap:0 PCMU", 0, "PCMU"},       {"a=rtpmap:127 red/90000", 127, "red"},
      {"a=rtpmap:128 VP8/90000", -1, ""},   {"a=rtpmap:4294967392 VP8/90000", -1, ""},
      {"a=rtpmap:-1 VP8/90000", -1, ""},    {"a=rtpmap:96", -1, ""},
      {"a=rtpmap:96\tVP8/90000", -1, ""},   {"a=rtpmap: VP8/90000", -1, ""},
      {"a=fmtp:96 apt=97", -1, ""},         {"a=rtpmap", -1, ""},
  };
  for (const RtpMapCase& c : cases) {
    const auto map = rtpmap_of(c.line);
    if (c.payload_type < 0) {
      EXPECT_FALSE(map) << c.line;
      continue;
    }
    // A fatal check, because the two comparisons after it dereference the result.
    ASSERT_TRUE(map) << c.line;
    EXPECT_EQ(map->payload_type, c.payload_type) << c.line;
    EXPECT_EQ(map->encoding, c.encoding) << c.line;
  }
}

}  // namespace
}  // namespace ruvovi::calls
