// The meter task with a set-up, statistics and a clock the test hands in: the 5 s rule, the
// set-up's failure and limit, and what ending and cancelling release.
#include "calls/microphone_meter_task.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "calls/media_tracks.hpp"
#include "support/eventually.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// One step of the script: what a statistics report says and what time the clock shows afterwards.
// Time is data here, so a stall of five seconds is tested without waiting for it.
struct Reading {
  double duration = 0;  // totalSamplesDuration
  double level = 0;     // audioLevel
  nanoseconds at{};     // when the task reads the clock after this report
  bool fails = false;
  bool without_audio = false;  // a report holding no audio media-source
};

// A report with other objects first, so that only the audio media-source counts.
Json report_of(const Reading& reading) {
  // The video source's 99 seconds and the outbound stream's full level are decoys. A task that
  // matched on type alone or on kind alone would take its duration or level from them.
  Json others =
      Json::array({{{"type", "media-source"}, {"kind", "video"}, {"totalSamplesDuration", 99.0}},
                   {{"type", "outbound-rtp"}, {"kind", "audio"}, {"audioLevel", 1.0}}});
  if (reading.without_audio) return others;
  // The second audio source at the end is a decoy as well. Were it used in place of the first, its
  // full level would put 100 in the cell where the cases expect 66.666664.
  return Json::array({{{"type", "media-source"}, {"kind", "video"}, {"totalSamplesDuration", 99.0}},
                      {{"type", "outbound-rtp"}, {"kind", "audio"}, {"audioLevel", 1.0}},
                      {{"type", "media-source"},
                       {"kind", "audio"},
                       {"trackIdentifier", "mic"},
                       {"totalSamplesDuration", reading.duration},
                       {"audioLevel", reading.level}},
                      {{"type", "media-source"},
                       {"kind", "audio"},
                       {"totalSamplesDuration", 1e9},
                       {"audioLevel", 1.0}}});
}

// What the fake steps saw and made. After its last reading the script repeats it at the same
// time, so a meter that does not end keeps running until cancelled.
struct Script {
  // Guards the readings, the counter and the two vectors, which the task touches on runtime
  // threads while the test polls them. The level itself is atomic and is read without this lock.
  std::mutex mutex;
  std::vector<Reading> readings;
  LevelCell cell = std::make_shared<std::atomic<float>>(0.0f);
  std::size_t asked = 0;
  // The cell's value at the start of each request, so entry n shows what the report before it left
  // there. The first entry is the initial 0.
  std::vector<float> cell_when_asked;
  // Weak references, so the script never keeps a connection alive and can tell when the last real
  // owner has let go.
  std::vector<std::weak_ptr<rtc::PeerConnection>> made;

  std::size_t asked_so_far() {
    std::lock_guard lock(mutex);
    return asked;
  }
  // True as well while nothing has been made yet, so it says something about release only once the
  // set-up has recorded its connections.
  bool connections_released() {
    std::lock_guard lock(mutex);
    return std::ranges::all_of(made, [](const auto& weak) { return weak.expired(); });
  }
  // A connection that no longer exists counts as closed. Like the release check, this is true for
  // an empty list.
  bool connections_closed() {
    std::lock_guard lock(mutex);
    return std::ranges::all_of(made, [](const auto& weak) {
      auto connection = weak.lock();
      return !connection || connection->connection_state() == rtc::PeerConnectionState::Closed;
    });
  }
};

// Records the request before answering it, so a failing request is counted too. The index stops at
// the last reading, which needs a script of at least one reading. The lock can be held throughout
// because nothing here suspends.
asio::awaitable<Result<Json>> scripted_report(std::shared_ptr<Script> script) {
  std::lock_guard lock(script->mutex);
  script->cell_when_asked.push_back(script->cell->load());
  const Reading& reading = script->readings[std::min(script->asked, script->readings.size() - 1)];
  ++script->asked;
  if (reading.fails) co_return fail("an RtcError occurred: Internal - get_stats cancelled");
  co_return report_of(reading);
}

enum class Opening { Opens, Fails, NeverAnswers };

// Two real connections, adopted like the loopback's, then the outcome the case asks for.
asio::awaitable<Result<MicrophoneMeter>> fake_open(
    std::shared_ptr<Script> script, std::shared_ptr<rtc::PeerConnectionFactory> factory,
    Opening setup, std::shared_ptr<MeterConnections> made) {
  MicrophoneMeter meter;
  meter.sending = factory->create_peer_connection({}).value();
  meter.receiving = factory->create_peer_connection({}).value();
  {
    std::lock_guard lock(script->mutex);
    // Recorded before any outcome is chosen, so the tests can follow both connections even when
    // the set-up fails or hangs.
    script->made = {meter.sending, meter.receiving};
  }
  made->adopt(meter.sending);
  made->adopt(meter.receiving);
  if (setup == Opening::Fails) co_return fail("missing-meter-answer");
  if (setup == Opening::NeverAnswers) {
    // Nothing ever completes this one-shot, so the coroutine stays suspended here until the set-up
    // limit or a cancel ends it.
    auto never = Oneshot<bool>::make();
    co_await never->wait();
  }
  co_return meter;
}

class MeterTask : public ::testing::Test {
 protected:
  // Starts the task; the clock reads the start, then each reading's time in turn.
  TaskHandle start(Opening setup, std::vector<Reading> readings,
                   std::chrono::steady_clock::duration setup_limit = kMeterSetupLimit) {
    script->readings = std::move(readings);
    MeterSteps steps;
    steps.open = [script = script, factory = factory,
                  setup](std::shared_ptr<MeterConnections> made) {
      return fake_open(script, factory, setup, std::move(made));
    };
    steps.stats = [script = script](rtc::PeerConnection&) { return scripted_report(script); };
    // The closure's copy of `task_alive` ties that counter to the life of the task's steps: once
    // the fixture drops its own copy, the counter expires when the last copy of this closure is
    // destroyed.
    steps.now = [script = script, alive = task_alive,
                 clock_reads = std::make_shared<std::size_t>(0)] {
      const std::size_t read = (*clock_reads)++;
      std::lock_guard lock(script->mutex);
      if (read == 0) return kStart;
      // Read 0 was the start, so read n belongs to reading n - 1. With readings at 1 s and 6 s,
      // the clock gives 1000 s, 1001 s, 1006 s and then stays at 1006 s.
      return kStart + script->readings[std::min(read - 1, script->readings.size() - 1)].at;
    };
    steps.period = 1ms;
    steps.setup_limit = setup_limit;
    return start_microphone_meter(runtime, script->cell, std::move(steps));
  }

  // The cell holds -1 once the meter has given up, a value outside the 0 to 100 range of levels.
  bool ended() {
    return testing::eventually([&] { return script->cell->load() == -1.0f; });
  }
  // Gives up the fixture's own reference first, since the counter could never expire otherwise.
  // Call it once, after `start`: a later call finds the pointer already empty and no longer checks
  // the task.
  bool released() {
    std::weak_ptr<int> alive = task_alive;
    task_alive.reset();
    return testing::eventually([&] { return alive.expired() && script->connections_released(); });
  }

  static constexpr MonotonicTime kStart{std::chrono::seconds(1000)};
  Runtime runtime{2, 4};
  std::shared_ptr<rtc::PeerConnectionFactory> factory =
      rtc::PeerConnectionFactory::create().value();
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::shared_ptr<int> task_alive = std::make_shared<int>();
};

struct StallCase {
  const char* name;
  std::vector<Reading> readings;
  std::size_t requests;  // made before the meter gave up
  std::vector<float> cell_when_asked;
};

// Lets GoogleTest print a case by its name instead of dumping its bytes.
void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class MeterStall : public MeterTask, public ::testing::WithParamInterface<StallCase> {};

TEST_P(MeterStall, GivesUpOnlyAfterMoreThanFiveSecondsWithoutNewAudio) {
  const StallCase& c = GetParam();
  start(Opening::Opens, c.readings);
  ASSERT_TRUE(ended());
  EXPECT_TRUE(released());
  EXPECT_EQ(script->asked_so_far(), c.requests);
  EXPECT_EQ(script->cell_when_asked, c.cell_when_asked);
}

const nanoseconds k5s = 5s;
// The limit is strict: a gap of exactly five seconds keeps the meter running and one nanosecond
// more ends it. In the second case the total grows at 1 s and again at 6 s, so 11 s still passes
// and 11 s + 1 ns does not. A raw level of 0.1 reads as 66.666664, 1.0 as 100 and 0.001 as 0. The
// failing request leaves its time at zero, so elapsed time cannot be what ends that case.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeterStall,
    ::testing::Values(
        StallCase{"NoAudioAtAll", {{0, 0.1, k5s}, {0, 0.1, k5s + 1ns}}, 2, {0.0f, 66.666664f}},
        StallCase{"NewAudioRestartsTheFiveSeconds",
                  {{0.1, 1.0, 1s}, {0.2, 0.1, 6s}, {0.2, 0.001, 11s}, {0.2, 0.1, 11s + 1ns}},
                  4,
                  {0.0f, 100.0f, 66.666664f, 0.0f}},
        StallCase{"ASmallerTotalIsNoProgress",
                  {{1.0, 0.1, 1s}, {0.5, 0.0, 6s}, {0.5, 0.0, 6s + 1ns}},
                  3,
                  {0.0f, 66.666664f, 0.0f}},
        StallCase{"AReportWithoutAudioKeepsTheLevel",
                  {{0.1, 0.1, 1s}, {.at = 2s, .without_audio = true}, {0.1, 0.0, 6s + 1ns}},
                  3,
                  {0.0f, 66.666664f, 66.666664f}},
        StallCase{
            "AFailedRequestEndsAtOnce", {{0.1, 0.1, 1s}, {.fails = true}}, 2, {0.0f, 66.666664f}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SetupCase {
  const char* name;
  Opening setup;
  bool cancel;  // instead of waiting for the limit
};

void PrintTo(const SetupCase& c, std::ostream* out) { *out << c.name; }

class MeterSetup : public MeterTask, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(MeterSetup, ASetUpThatFailsOrNeverAnswersClosesWhatItMade) {
  const SetupCase& c = GetParam();
  // The hour-long limit for the cancelled case ensures that only the cancel can end it within the
  // test.
  TaskHandle handle = start(c.setup, {{0.1, 0.1, 1s}}, c.cancel ? 1h : 50ms);
  // Wait until both connections are recorded, because the closed check below would pass on an
  // empty list.
  ASSERT_TRUE(testing::eventually([&] {
    std::lock_guard lock(script->mutex);
    return script->made.size() == 2;
  }));
  if (c.cancel) handle.request_cancel();
  ASSERT_TRUE(ended());
  EXPECT_TRUE(testing::eventually([&] { return script->connections_closed(); }));
  std::weak_ptr<int> alive = task_alive;
  task_alive.reset();
  EXPECT_TRUE(testing::eventually([&] { return alive.expired(); }));
  EXPECT_EQ(script->asked_so_far(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MeterSetup,
                         ::testing::Values(SetupCase{"Fails", Opening::Fails, false},
                                           SetupCase{"PassesItsLimit", Opening::NeverAnswers,
                                                     false},
                                           SetupCase{"IsCancelled", Opening::NeverAnswers, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeterTask, CancellingARunningMeterReleasesBothConnections) {
  std::vector<Reading> flowing;
  // Total duration and clock advance together by 10 ms per reading, so audio is always fresh.
  // After the thousandth reading the clock stands still, so no stall can build up then either.
  for (int i = 1; i <= 1000; ++i) flowing.push_back({i * 0.01, 0.1, nanoseconds(i * 10ms)});
  TaskHandle handle = start(Opening::Opens, flowing);
  // By the third request at least two reports have been handled, so the level is already in the
  // cell.
  ASSERT_TRUE(testing::eventually([&] { return script->asked_so_far() >= 3; }));
  EXPECT_EQ(script->cell->load(), 66.666664f);
  handle.request_cancel();
  EXPECT_TRUE(released());
  const std::size_t asked = script->asked_so_far();
  EXPECT_TRUE(script->connections_released());
  EXPECT_EQ(script->asked_so_far(), asked);  // the task is gone, nothing asks any more
}

TEST_F(MeterTask, AMicrophoneWhoseSetUpFailsAnswersMeterFailedUntilStopped) {
  NativeCalls calls;
  auto device = std::make_shared<AudioDeviceState>(factory);
  calls.tracks["mic"] = std::make_unique<LocalMediaTrack>(
      LocalMediaTrack{std::make_shared<rtc::MediaTrack>("webrtc-mic", rtc::MediaKind::Audio),
                      nullptr,
                      std::make_shared<std::atomic<bool>>(false),
                      {},
                      std::make_shared<LatestFrame>(),
                      std::make_shared<ConstraintsCell>(MediaConstraints{}),
                      AudioDeviceHolder(device, AudioDirection::Recording)});
  MeterStart failing = [&](NativeCalls&, std::shared_ptr<rtc::MediaTrack>, LevelCell cell) {
    // Points the script at the cell the command handed over, so the task started on the next line
    // writes to the one `native_media_audio_level` reads.
    script->cell = cell;
    return Result<TaskHandle>(start(Opening::Fails, {{0.1, 0.1, 1s}}));
  };
  auto level = [&] {
    auto answer = native_media_audio_level(calls, "mic", failing);
    return answer ? answer->dump() : answer.error();
  };
  EXPECT_EQ(level(), "0.0");
  EXPECT_TRUE(testing::eventually([&] { return level() == "microphone-meter-failed"; }));
  EXPECT_EQ(level(), "microphone-meter-failed");  // never started again
  stop_media_track(calls, "mic");
  EXPECT_EQ(level(), "media-track-ended");
  EXPECT_TRUE(released());
}

}  // namespace
}  // namespace ruvovi::calls
