// The level scale, the freshness rule with an injected clock, and which statistics objects
// give a track its sample.
#include "calls/audio_levels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ruvovi::calls {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Compares the JSON text instead of the float, so the digits that callers receive are checked as
// well.
std::string written(float level) { return Json(json_float(level)).dump(); }

TEST(AudioLevelScale, MapsMinusSixtyToZeroDecibelsOntoZeroToHundred) {
  // The level is (20 * log10(raw) + 60) / 60 * 100, held within 0 to 100. For 0.1 that is -20 dB,
  // so 40 / 60 gives 66.67; for 0.01 it is -40 dB, giving 33.33. Finite values above 1 stop at
  // 100, but infinity reads 0 like NaN.
  const struct {
    double raw;
    const char* level;
  } cases[] = {
      {1.0, "100.0"}, {0.1, "66.666664"}, {0.001, "0.0"},      {0.0001, "0.0"},
      {0.0, "0.0"},   {-0.5, "0.0"},      {kNaN, "0.0"},       {kInf, "0.0"},
      {-kInf, "0.0"}, {2.0, "100.0"},     {0.01, "33.333332"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(audio_level_from_raw(c.raw)), c.level) << c.raw;
}

// Feeds one id through update_audio_levels again and again. The history survives between calls
// within a test, so the order of the level_at calls matters.
class Freshness : public ::testing::Test {
 protected:
  float level_at(double progress, MonotonicTime now, double raw = 0.1) {
    return update_audio_levels(history, {{"mic", progress, raw}}, now).at("mic");
  }
  std::map<std::string, LevelHistoryEntry> history;
  const MonotonicTime start{std::chrono::seconds(1000)};
  const float tone = audio_level_from_raw(0.1);
};

TEST_F(Freshness, AStalledCounterReadsZeroAfterHalfASecond) {
  EXPECT_EQ(level_at(480, start), tone);  // a new entry counts as just changed
  EXPECT_EQ(level_at(480, start + milliseconds(500)), tone);
  // The limit is inclusive: exactly 500 ms without progress still gives the level, and one
  // nanosecond more gives 0.
  EXPECT_EQ(level_at(480, start + milliseconds(500) + nanoseconds(1)), 0.0f);
  // Reading a stalled counter must not renew changed_at, or frequent polling would keep a dead
  // track looking alive.
  EXPECT_EQ(history.at("mic").changed_at, start);
  const MonotonicTime later = start + std::chrono::seconds(3);
  EXPECT_EQ(level_at(960, later), tone);  // moving again
  EXPECT_EQ(history.at("mic").progress, 960);
  EXPECT_EQ(history.at("mic").changed_at, later);
}

TEST_F(Freshness, ZeroProgressAndSilenceReadZero) {
  // A counter at 0 means that no audio has passed yet, so the raw level of 0.1 is ignored.
  EXPECT_EQ(level_at(0, start), 0.0f);
  EXPECT_EQ(level_at(10, start, 0.0), 0.0f);
  EXPECT_EQ(level_at(20, start, kNaN), 0.0f);
  EXPECT_EQ(level_at(30, start, 1.0), 100.0f);
}

// NaN compares unequal even to itself, so each NaN looks like a new value and moves changed_at
// forward. The following 50 differs from the stored NaN and also counts as a change.
TEST_F(Freshness, ANaNProgressCountsAsChangedEveryTime) {
  level_at(kNaN, start);
  const MonotonicTime later = start + std::chrono::seconds(2);
  EXPECT_EQ(level_at(kNaN, later), 0.0f);  // NaN is not above 0
  EXPECT_EQ(history.at("mic").changed_at, later);
  EXPECT_EQ(level_at(50, later + milliseconds(400)), tone);
  EXPECT_EQ(history.at("mic").changed_at, later + milliseconds(400));
}

TEST_F(Freshness, AClockBehindTheLastChangeCountsAsNoTimePassed) {
  level_at(10, start);
  // The elapsed time is -5 s here. It must not be taken for a large positive gap, which would
  // silence the track.
  EXPECT_EQ(level_at(10, start - std::chrono::seconds(5)), tone);
}

TEST_F(Freshness, EachIdKeepsItsOwnEntry) {
  auto levels = update_audio_levels(history, {{"a", 1, 1.0}, {"b", 1, 0.1}}, start);
  // After 600 ms "a" has moved from 1 to 2 and keeps its level, while "b" is still at 1 and reads
  // 0. A shared time of change would keep "b" alive.
  levels = update_audio_levels(history, {{"a", 2, 1.0}, {"b", 1, 0.1}}, start + milliseconds(600));
  EXPECT_EQ(levels.at("a"), 100.0f);
  EXPECT_EQ(levels.at("b"), 0.0f);
}

// Mixes the wanted objects with near misses: the wrong kind, the wrong type, a second match with
// other numbers, missing fields, and an inbound object without a mid.
Json report() {
  return Json::parse(R"([
    {"type":"media-source","kind":"video","trackIdentifier":"t1","audioLevel":0.9,"totalSamplesDuration":9},
    {"type":"outbound-rtp","kind":"audio","trackIdentifier":"t1","audioLevel":0.8},
    {"type":"media-source","kind":"audio","trackIdentifier":"t1","audioLevel":0.5,"totalSamplesDuration":1.5},
    {"type":"media-source","kind":"audio","trackIdentifier":"t1","audioLevel":0.7,"totalSamplesDuration":7},
    {"type":"media-source","kind":"audio","trackIdentifier":"t2"},
    {"type":"inbound-rtp","kind":"video","mid":"0","audioLevel":0.9,"totalSamplesReceived":9},
    {"type":"remote-inbound-rtp","kind":"audio","mid":"0","audioLevel":0.9},
    {"type":"inbound-rtp","kind":"audio","mid":"0","audioLevel":0.25,"totalSamplesReceived":48000},
    {"type":"inbound-rtp","kind":"audio","mid":"0","audioLevel":0.3,"totalSamplesReceived":1},
    {"type":"inbound-rtp","kind":"audio","trackIdentifier":"t3","audioLevel":0.3,"totalSamplesReceived":1}
  ])");
}

// Turns samples into tuples, which can be compared and built from literals in the tests.
std::vector<std::tuple<std::string, double, double>> flat(const std::vector<AudioSample>& samples) {
  std::vector<std::tuple<std::string, double, double>> out;
  for (const AudioSample& s : samples) out.emplace_back(s.id, s.progress, s.raw_level);
  return out;
}

TEST(CollectAudioSamples, TheFirstMatchingAudioObjectOfEachTrackGivesItsSample) {
  const auto samples =
      collect_audio_samples(report(), {{"mic", "t1"}, {"quiet", "t2"}, {"absent", "t9"}},
                            {{"remote", "0"}, {"by-track-id", "t3"}, {"no-mid", "7"}});
  using Sample = std::tuple<std::string, double, double>;
  // For "t1" the video and outbound objects are passed over and the first audio source gives 1.5
  // and 0.5; the later 7 and 0.7 is ignored. "t2" has neither field and yields zeros instead of
  // being dropped. "t9", mid "7" and "t3" yield no sample, the last because received tracks are
  // looked up by mid.
  EXPECT_EQ(flat(samples),
            (std::vector<Sample>{{"mic", 1.5, 0.5}, {"quiet", 0, 0}, {"remote", 48000, 0.25}}));
}

TEST(CollectAudioSamples, AReportThatIsNotAListGivesNothing) {
  // The last text is a list, but its elements are not objects, so they must be skipped without
  // reading fields from them.
  for (const char* text : {"{}", "null", "[1, \"media-source\", null]"})
    EXPECT_TRUE(collect_audio_samples(Json::parse(text), {{"mic", "t1"}}, {{"r", "0"}}).empty());
}

}  // namespace
}  // namespace ruvovi::calls
