// Our frame counters' readings in a statistics report: where they go and what they leave alone.
#include "calls/rtc/measured_video_stats.hpp"

#include <gtest/gtest.h>

namespace ruvovi::rtc {
namespace {

using nlohmann::json;

// The tests pass add_measured_video a hand-built report that already holds near matches, then
// check which entries it extended, which it appended and which it left as they were. Sent readings
// become media-source entries; received ones are joined to an inbound entry by mid and kind
// together.
const VideoMeterReading kVga{300, 30.0, 640, 480};

TEST(MeasuredVideoStats, SentTracksGetAVideoMediaSource) {
  json report = json::array({{{"type", "media-source"}, {"kind", "audio"}, {"id", "a"}}});
  // The default reading for the second track must give a full entry with zero frames, under an id
  // of its own.
  add_measured_video(report, {{"camera", "", kVga}, {"screen", "", {}}}, {});
  ASSERT_EQ(report.size(), 3u);
  EXPECT_EQ(report[0], json({{"type", "media-source"}, {"kind", "audio"}, {"id", "a"}}));
  EXPECT_EQ(report[1], json({{"type", "media-source"},
                             {"id", "video-source-camera"},
                             {"kind", "video"},
                             {"trackIdentifier", "camera"},
                             {"frames", 300},
                             {"framesPerSecond", 30.0},
                             {"width", 640},
                             {"height", 480}}));
  EXPECT_EQ(report[2]["trackIdentifier"], "screen");
  EXPECT_EQ(report[2]["frames"], 0);
  EXPECT_NE(report[1]["id"], report[2]["id"]);
}

TEST(MeasuredVideoStats, ReceivedStreamsMergeIntoTheirVideoInboundByMid) {
  json report = json::array({
      {{"type", "inbound-rtp"}, {"kind", "video"}, {"mid", "1"}, {"packetsReceived", 9}},
      {{"type", "inbound-rtp"}, {"kind", "audio"}, {"mid", "2"}},
      {{"type", "outbound-rtp"}, {"kind", "video"}, {"mid", "2"}},
  });
  // Mid 1 extends the first entry, which keeps its packetsReceived of 9. Mid 2 occurs only on an
  // audio inbound and a video outbound entry, so a new video inbound is added.
  add_measured_video(report, {}, {{"remote-1", "1", kVga}, {"remote-2", "2", kVga}});
  ASSERT_EQ(report.size(), 4u);
  EXPECT_EQ(report[0]["packetsReceived"], 9);
  EXPECT_EQ(report[0]["trackIdentifier"], "remote-1");
  EXPECT_EQ(report[0]["framesDecoded"], 300);
  EXPECT_EQ(report[0]["frameWidth"], 640);
  EXPECT_EQ(report[0]["frameHeight"], 480);
  EXPECT_FALSE(report[1].contains("framesDecoded"));
  EXPECT_FALSE(report[2].contains("framesDecoded"));
  EXPECT_EQ(report[3]["type"], "inbound-rtp");
  EXPECT_EQ(report[3]["kind"], "video");
  EXPECT_EQ(report[3]["mid"], "2");
  EXPECT_EQ(report[3]["framesDecoded"], 300);
  // Audio and video may share a mid, so the new entry's id must not be the audio form for mid 2.
  EXPECT_NE(report[3]["id"], "audio-inbound-2");
}

}  // namespace
}  // namespace ruvovi::rtc
