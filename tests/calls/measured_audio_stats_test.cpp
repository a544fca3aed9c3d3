// Our meters' readings in a statistics report: where they go and what they leave alone.
#include "calls/rtc/measured_audio_stats.hpp"

#include <gtest/gtest.h>

namespace ruvovi::rtc {
namespace {

using nlohmann::json;

// Each test builds a small JSON report by hand, gives it to add_measured_audio with sent readings
// as the second argument and received readings as the third, and then checks the array that the
// call changed in place. Entries already there keep their positions, so added ones are looked for
// at the end.
const AudioMeterReading kTone{0.5, 48000, 1.0, 0.25};

TEST(MeasuredAudioStats, SentTracksGetTheirOwnMediaSource) {
  json report = json::array({{{"type", "media-source"}, {"kind", "video"}, {"id", "v"}}});
  // The second reading is default-constructed, and its entry must still carry an audioLevel of 0.0
  // instead of leaving the member out.
  add_measured_audio(report, {{"mic-a", "", kTone}, {"mic-b", "", {}}}, {});
  ASSERT_EQ(report.size(), 3u);
  EXPECT_EQ(report[0]["id"], "v");
  EXPECT_EQ(report[1]["trackIdentifier"], "mic-a");
  EXPECT_EQ(report[1]["kind"], "audio");
  EXPECT_EQ(report[1]["audioLevel"], 0.5);
  EXPECT_EQ(report[1]["totalSamplesDuration"], 1.0);
  EXPECT_EQ(report[2]["trackIdentifier"], "mic-b");
  EXPECT_EQ(report[2]["audioLevel"], 0.0);
  EXPECT_NE(report[1]["id"], report[2]["id"]);
}

TEST(MeasuredAudioStats, ReceivedStreamsMergeIntoTheirAudioInboundByMid) {
  json report = json::array({
      {{"type", "inbound-rtp"}, {"kind", "audio"}, {"mid", "0"}, {"ssrc", 7}},
      {{"type", "inbound-rtp"}, {"kind", "video"}, {"mid", "1"}},
      {{"type", "outbound-rtp"}, {"kind", "audio"}, {"mid", "1"}},
  });
  // Mid 0 finds its audio inbound entry and extends it. Mid 1 is used by a video inbound and an
  // audio outbound entry, each only half a match, so a fourth entry is appended.
  add_measured_audio(report, {}, {{"remote-0", "0", kTone}, {"remote-1", "1", kTone}});
  ASSERT_EQ(report.size(), 4u);
  EXPECT_EQ(report[0]["ssrc"], 7);
  EXPECT_EQ(report[0]["trackIdentifier"], "remote-0");
  EXPECT_EQ(report[0]["totalSamplesReceived"], 48000);
  EXPECT_EQ(report[0]["totalAudioEnergy"], 0.25);
  EXPECT_EQ(report[0]["concealedSamples"], 0);
  EXPECT_FALSE(report[1].contains("audioLevel"));
  EXPECT_FALSE(report[2].contains("audioLevel"));
  EXPECT_EQ(report[3]["type"], "inbound-rtp");
  EXPECT_EQ(report[3]["kind"], "audio");
  EXPECT_EQ(report[3]["mid"], "1");
  EXPECT_EQ(report[3]["audioLevel"], 0.5);
}

}  // namespace
}  // namespace ruvovi::rtc
