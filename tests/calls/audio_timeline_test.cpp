// Stamps of audio frames that come steadily, in bursts, late or too far ahead.
#include "calls/rtc/audio_timeline.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ruvovi::rtc {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kFrame{10};

// One frame's arrival time and the stamp expected for it.
struct Arrival {
  milliseconds now;
  std::optional<milliseconds> at;  // none: dropped
  bool discontinuous = false;
};

struct TimelineCase {
  const char* name;
  std::vector<Arrival> arrivals;
};

class Timeline : public ::testing::TestWithParam<TimelineCase> {};

// One timeline takes all arrivals of a case in order, because each stamp depends on the frames
// before it.
TEST_P(Timeline, StampsEachFrame) {
  AudioTimeline timeline;
  for (const Arrival& arrival : GetParam().arrivals) {
    const auto stamp = timeline.next(arrival.now, kFrame);
    // Compared before either optional is read. It is fatal because later stamps would make no
    // sense once a frame was wrongly kept or dropped.
    ASSERT_EQ(stamp.has_value(), arrival.at.has_value()) << arrival.now.count();
    if (!stamp) continue;
    EXPECT_EQ(stamp->at, *arrival.at) << arrival.now.count();
    EXPECT_EQ(stamp->discontinuous, arrival.discontinuous) << arrival.now.count();
  }
}

// A burst of `frames` frames all coming at `now`, stamped from `first` on.
std::vector<Arrival> burst(milliseconds now, milliseconds first, int frames) {
  std::vector<Arrival> arrivals;
  // The arrival time stays the same while the stamps advance by 10 ms, so a burst is spread over
  // the time that its sound lasts.
  for (int i = 0; i < frames; ++i) arrivals.push_back({now, first + i * kFrame});
  return arrivals;
}

std::vector<Arrival> joined(std::vector<std::vector<Arrival>> parts) {
  std::vector<Arrival> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<Arrival> two_second_bursts() {
  auto first = burst(milliseconds(1000), milliseconds(1000), 200);
  // The very first frame of a timeline has nothing to follow, so it is marked discontinuous.
  first.front().discontinuous = true;
  // 200 frames last 2 s, so the first burst ends at 2990 and the next starts at 3000, exactly when
  // it arrives. The third comes a second early, at 4000, and is still stamped from 5000 on. Its
  // last frame is at 6990, which is 2.99 s ahead and within the lead.
  return joined({first, burst(milliseconds(3000), milliseconds(3000), 200),
                 burst(milliseconds(4000), milliseconds(5000), 200)});
}

std::vector<Arrival> beyond_the_lead() {
  // 301 frames run from 0 to 3000, so the last is exactly 3 s ahead and still accepted.
  auto frames = burst(milliseconds(0), milliseconds(0), 301);
  frames.front().discontinuous = true;
  frames.push_back({milliseconds(0), std::nullopt});  // 3.01 s ahead: dropped
  // The dropped frame did not use up its stamp: 10 ms later the same 3010 is exactly 3 s ahead and
  // is given out, with no discontinuity.
  frames.push_back({milliseconds(10), milliseconds(3010)});
  return frames;
}

// A late frame keeps its place in the count or restarts it, depending on how late it is. The
// second frame is due at 10: arriving at 205 it is 195 ms late and still gets 10, but at 211 it is
// 201 ms late and is stamped 211 as discontinuous. Counting goes on from there, so the next frame
// gets 221 although it arrives at 212.
INSTANTIATE_TEST_SUITE_P(
    Arrivals, Timeline,
    ::testing::Values(TimelineCase{"Steady",
                                   {{milliseconds(500), milliseconds(500), true},
                                    {milliseconds(510), milliseconds(510)},
                                    {milliseconds(523), milliseconds(520)}}},
                      // Spacing kept whatever the arrival jitter, within the lag allowed.
                      TimelineCase{"LateWithinTheLag",
                                   {{milliseconds(0), milliseconds(0), true},
                                    {milliseconds(205), milliseconds(10)},
                                    {milliseconds(206), milliseconds(20)}}},
                      // A source that paused: the count starts again at the clock.
                      TimelineCase{"LateBeyondTheLag",
                                   {{milliseconds(0), milliseconds(0), true},
                                    {milliseconds(211), milliseconds(211), true},
                                    {milliseconds(212), milliseconds(221)}}},
                      TimelineCase{"TwoSecondBursts", two_second_bursts()},
                      TimelineCase{"BeyondTheLead", beyond_the_lead()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ruvovi::rtc
