// The two level commands over track records and peers made by the test, with statistics
// reports and a clock the test hands in.
#include "calls/audio_levels_command.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <limits>

#include "calls/microphone_level.hpp"
#include "calls/native_peer.hpp"
#include "support/command_harness.hpp"

namespace ruvovi::calls {
namespace {

using std::chrono::milliseconds;

// The defaults describe an enabled audio track with neither a device holder nor a meter, which is
// how the tests model a received track.
struct NewTrack {
  rtc::MediaKind kind = rtc::MediaKind::Audio;
  bool microphone = false;
  bool enabled = true;
  std::optional<float> meter;
};

// Fixture that fills the track and peer maps directly and runs the level command against canned
// reports. Each request is logged in `asked`, so a test can check both the answer and which peers
// were consulted to get it.
class LevelCommands : public ::testing::Test {
 protected:
  void add_track(const std::string& id, NewTrack made) {
    // The track's own id differs from its key in the map on purpose. Statistics name a microphone
    // as "webrtc-mic" while callers ask for "mic", so mixing up the two ids would make the tests
    // fail.
    auto track = std::make_shared<rtc::MediaTrack>("webrtc-" + id, made.kind);
    track->set_enabled(made.enabled);
    std::optional<AudioDeviceHolder> holder;
    // Holding a recording holder is what makes a track count as a microphone. It is built directly
    // here, without native_audio_start.
    if (made.microphone) holder.emplace(device, AudioDirection::Recording);
    // A null cell means that no meter was started, so the level has to come from statistics. A
    // cell holding 0.0 is a reading and is answered as such.
    LevelCell cell = made.meter ? std::make_shared<std::atomic<float>>(*made.meter) : nullptr;
    calls.tracks[id] = std::make_unique<LocalMediaTrack>(
        LocalMediaTrack{track,
                        cell,
                        std::make_shared<std::atomic<bool>>(false),
                        {},
                        std::make_shared<LatestFrame>(),
                        std::make_shared<ConstraintsCell>(MediaConstraints{}),
                        std::move(holder)});
  }
  rtc::MediaTrack& track(const std::string& id) { return *calls.tracks.at(id)->track; }

  // A peer whose statistics are `report`; received tracks by id with their mids.
  NativePeer& add_peer(const std::string& id, Json report,
                       std::map<std::string, std::optional<std::string>> received = {}) {
    auto peer = std::make_shared<NativePeer>();
    peer->closed = std::make_shared<std::atomic<bool>>(false);
    peer->remote_tracks = std::make_shared<RemoteTracks>();
    // Maps a received track's id to its mid. An empty optional stands for a track that is known
    // but has no mid.
    peer->remote_tracks->mids = std::move(received);
    // The key is the peer's address, which stays valid because calls.peers shares ownership of the
    // peer.
    reports[peer.get()] = std::move(report);
    return *(calls.peers[id] = peer);
  }

  // A static coroutine taking the test as a parameter: parameters are kept in the coroutine frame,
  // whereas the captures of a coroutine lambda would live only as long as the lambda object.
  static asio::awaitable<Result<Json>> answer_report(LevelCommands* test, NativePeer& peer) {
    test->asked.push_back(&peer);
    // The hook runs after the request is logged and before the report is returned, so its changes
    // land while the command is waiting for statistics.
    if (test->during_request) test->during_request();
    co_return test->reports.at(&peer);
  }

  Result<Json> levels(std::vector<std::string> ids) {
    LevelReadings readings{[this](NativePeer& peer) { return answer_report(this, peer); },
                           [this] { return clock; }};
    asio::io_context io;
    auto answer = asio::co_spawn(io, native_media_audio_levels(calls, std::move(ids), readings),
                                 asio::use_future);
    // Runs the coroutine to its end on this thread, so the future is ready when get() is called.
    // `readings` and `calls` outlive the run, which lets the coroutine use them by reference.
    io.run();
    return answer.get();
  }
  std::string levels_text(std::vector<std::string> ids) {
    auto answer = levels(std::move(ids));
    return answer ? answer->dump() : "error: " + answer.error();
  }

  std::shared_ptr<AudioDeviceState> device =
      std::make_shared<AudioDeviceState>(std::make_shared<rtc::PeerConnectionFactory>());
  NativeCalls calls;
  // Holds results rather than plain reports so that a test can replace one with an error.
  std::map<NativePeer*, Result<Json>> reports;
  std::vector<NativePeer*> asked;
  std::function<void()> during_request;
  // Time moves only when a test advances it, which makes the freshness limit exact and needs no
  // sleeping.
  MonotonicTime clock{std::chrono::seconds(50)};
};

// Statistics of a sent track, matched by trackIdentifier. Its progress counter is a duration in
// seconds.
Json source(const std::string& track_id, double level, double duration) {
  return {{"type", "media-source"},
          {"kind", "audio"},
          {"trackIdentifier", track_id},
          {"audioLevel", level},
          {"totalSamplesDuration", duration}};
}
// Statistics of a received track, matched by mid. Its progress counter is a number of samples, not
// a duration.
Json inbound(const std::string& mid, double level, std::uint64_t samples) {
  return {{"type", "inbound-rtp"},
          {"kind", "audio"},
          {"mid", mid},
          {"audioLevel", level},
          {"totalSamplesReceived", samples}};
}

TEST_F(LevelCommands, TheRecordsAloneSettleMostIds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  add_track("camera", {.kind = rtc::MediaKind::Video});
  // Being muted is decided before the meter is looked at: this track reads 0.0 although its meter
  // holds the failure value -1.
  add_track("muted-failed", {.microphone = true, .enabled = false, .meter = -1.0f});
  add_track("muted-remote", {.enabled = false});
  add_track("starting", {.microphone = true, .meter = 0.0f});
  add_track("metered", {.microphone = true, .meter = 66.666664f});
  add_track("failed", {.microphone = true, .meter = -1.0f});
  add_track("not-a-number", {.microphone = true, .meter = nan});
  // An open peer is present, so the empty `asked` at the end shows that the peer was not needed,
  // not that there was none to ask.
  add_peer("p", Json::array());
  // Ids given twice yield one key, and video or unknown ids yield null. A negative or NaN meter
  // rejects the whole call, so "metered" gets no answer when asked together with "failed".
  const struct {
    std::vector<std::string> ids;
    std::string answer;
  } cases[] = {
      {{}, "{}"},
      {{"camera", "unknown", "camera"}, R"({"camera":null,"unknown":null})"},
      {{"muted-failed", "muted-remote"}, R"({"muted-failed":0.0,"muted-remote":0.0})"},
      {{"starting", "metered", "starting"}, R"({"metered":66.666664,"starting":0.0})"},
      {{"metered", "failed"}, "error: microphone-meter-failed"},
      {{"not-a-number"}, "error: microphone-meter-failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(levels_text(c.ids), c.answer) << c.answer;
  EXPECT_TRUE(asked.empty());
}

TEST_F(LevelCommands, AtMost128Ids) {
  std::vector<std::string> ids;
  // None of these ids has a track, yet each takes part in the limit and gets a null entry, which
  // is why 128 ids give 128 keys.
  for (int i = 0; i < 128; ++i) ids.push_back("track-" + std::to_string(i));
  auto answer = levels(ids);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->size(), 128u);
  ids.push_back("one-more");
  EXPECT_EQ(levels_text(ids), "error: too-many-audio-tracks");
}

TEST_F(LevelCommands, MicrophonesBySourceAndReceivedTracksByTheirMid) {
  add_track("mic", {.microphone = true});
  add_track("p:heard", {});
  add_track("p:unmapped", {});
  add_track("p:no-mid", {});
  add_track("elsewhere", {});
  // "mic" matches "webrtc-mic" at 0.1 and reads 66.67. "p:heard" is mapped to mid "1" and reads
  // 100. Mid "2" belongs to no known track. The last object names "webrtc-p:unmapped" but has no
  // mid, and a received track is never matched by trackIdentifier, so that id stays null.
  add_peer("p",
           {source("webrtc-mic", 0.1, 1.5),
            inbound("1", 1.0, 4800),
            inbound("2", 1.0, 4800),
            {{"type", "inbound-rtp"},
             {"kind", "audio"},
             {"trackIdentifier", "webrtc-p:unmapped"},
             {"audioLevel", 1.0},
             {"totalSamplesReceived", 10}}},
           {{"p:heard", "1"}, {"p:no-mid", std::nullopt}});
  EXPECT_EQ(
      levels_text({"mic", "p:heard", "p:unmapped", "p:no-mid", "elsewhere"}),
      R"({"elsewhere":null,"mic":66.666664,"p:heard":100.0,"p:no-mid":null,"p:unmapped":null})");
}

TEST_F(LevelCommands, OnlyOpenPeersWithSomethingToMeasureAreAsked) {
  add_track("a:voice", {});
  add_track("b:voice", {});
  NativePeer& a = add_peer("a", {inbound("0", 0.1, 100)}, {{"a:voice", "0"}});
  NativePeer& b = add_peer("b", {inbound("0", 0.1, 100)}, {{"b:voice", "0"}});
  // This peer is open but has no received track, and no microphone is asked for, so a request to
  // it could not answer anything.
  add_peer("idle", Json::array());
  // A closed peer is skipped although its stored report would give "b:voice" a level, so that id
  // falls back to null.
  b.closed->store(true);
  EXPECT_EQ(levels_text({"a:voice", "b:voice"}), R"({"a:voice":66.666664,"b:voice":null})");
  EXPECT_EQ(asked, std::vector<NativePeer*>{&a});

  a.closed->store(true);
  asked.clear();
  EXPECT_EQ(levels_text({"a:voice", "b:voice"}), R"({"a:voice":null,"b:voice":null})");
  EXPECT_TRUE(asked.empty());
}

TEST_F(LevelCommands, ThePeerAskedLastGivesTheLevel) {
  add_track("shared", {});
  add_peer("loud", {inbound("0", 1.0, 100)}, {{"shared", "0"}});
  add_peer("soft", {inbound("0", 0.1, 100)}, {{"shared", "0"}});
  auto answer = levels({"shared"});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_EQ(asked.size(), 2u);
  // Both peers map the same track, and the test does not assume which one is asked first. It takes
  // the expected level from the last request made: 100 for "loud" (1.0), 66.67 for "soft" (0.1).
  const float last = asked.back() == &*calls.peers.at("loud") ? 100.0f : 66.666664f;
  const Json expected = {{"shared", json_float(last)}};
  EXPECT_EQ(*answer, expected);
}

TEST_F(LevelCommands, AFailedRequestRejectsTheWholeCall) {
  add_track("mic", {.microphone = true});
  add_peer("p", Json::array());
  // Only one peer was added, so the first entry is its report.
  reports.begin()->second = fail("an RtcError occurred: Internal - get_stats cancelled");
  EXPECT_EQ(levels_text({"mic"}), "error: an RtcError occurred: Internal - get_stats cancelled");
}

TEST_F(LevelCommands, ATrackMutedOrStoppedDuringTheRequestKeepsItsEarlierValue) {
  add_track("mic", {.microphone = true});
  add_track("other", {.microphone = true});
  add_peer("p", {source("webrtc-mic", 1.0, 2), source("webrtc-other", 1.0, 2)});
  // One track is muted and the other erased while the report is pending. Both samples would read
  // 100, but the records are checked again afterwards and the earlier null stays. Erasing destroys
  // the record, so a reference to it held across the wait would dangle.
  during_request = [&] {
    track("mic").set_enabled(false);
    calls.tracks.erase("other");
  };
  EXPECT_EQ(levels_text({"mic", "other"}), R"({"mic":null,"other":null})");
}

TEST_F(LevelCommands, FreshnessSpansCallsAndForgetsTracksNoLongerMeasured) {
  add_track("mic", {.microphone = true});
  add_track("p:voice", {});
  NativePeer& peer =
      add_peer("p", {source("webrtc-mic", 1.0, 2), inbound("0", 1.0, 10)}, {{"p:voice", "0"}});
  EXPECT_EQ(levels_text({"mic"}), R"({"mic":100.0})");
  // The counter is still 2 after 600 ms, which is past the 500 ms limit, so the same report now
  // reads as stalled.
  clock += milliseconds(600);
  EXPECT_EQ(levels_text({"mic"}), R"({"mic":0.0})");
  EXPECT_EQ(levels_text({"p:voice"}), R"({"p:voice":100.0})");
  // The previous call measured only "p:voice", so the entry for "mic" was removed. History
  // therefore holds just the tracks measured last, and asking for other tracks resets freshness.
  EXPECT_EQ(peer.audio_level_state.history.size(), 1u);
  EXPECT_TRUE(peer.audio_level_state.history.contains("p:voice"));
  clock += milliseconds(100);
  EXPECT_EQ(levels_text({"mic"}), R"({"mic":100.0})");  // a new entry: just changed
}

class MicrophoneLevel : public LevelCommands {
 protected:
  MeterStart counting_start() {
    return [this](NativeCalls&, std::shared_ptr<rtc::MediaTrack> track,
                  LevelCell cell) -> Result<TaskHandle> {
      // Logged before the failure check, so that failed attempts count as starts too.
      started.push_back(track->id());
      if (start_failure) return fail(*start_failure);
      cells.push_back(cell);
      // The handle runs this function when cancelled, which shows whether the command has ended a
      // meter it should have kept.
      return TaskHandle([this] { ++cancelled; });
    };
  }
  std::string level_text(const std::string& id) {
    auto answer = native_media_audio_level(calls, id, counting_start());
    return answer ? answer->dump() : "error: " + answer.error();
  }
  std::vector<std::string> started;
  std::vector<LevelCell> cells;
  std::optional<std::string> start_failure;
  int cancelled = 0;
};

TEST_F(MicrophoneLevel, OnlyMicrophonesHaveAMeter) {
  add_track("camera", {.kind = rtc::MediaKind::Video});
  add_track("received", {});
  // A video track and an audio track without a recording holder give the same error, while an id
  // with no record gives a different one. None of the three may start a meter.
  EXPECT_EQ(level_text("camera"), "error: not-a-microphone-track");
  EXPECT_EQ(level_text("received"), "error: not-a-microphone-track");
  EXPECT_EQ(level_text("gone"), "error: media-track-ended");
  EXPECT_TRUE(started.empty());
}

TEST_F(MicrophoneLevel, TheFirstAskStartsTheMeterOnceAndLaterAsksReadIt) {
  add_track("mic", {.microphone = true});
  // The first ask does not wait for sound: it returns the new cell's initial 0.0.
  EXPECT_EQ(level_text("mic"), "0.0");
  EXPECT_EQ(started, std::vector<std::string>{"webrtc-mic"});
  ASSERT_EQ(cells.size(), 1u);
  // The record and the meter must share one cell; with a copy, later stores by the meter would
  // never reach the readers.
  EXPECT_EQ(calls.tracks.at("mic")->meter_level, cells[0]);
  // The command for several ids reads this same cell, so it needs no peer here.
  EXPECT_EQ(levels_text({"mic"}), R"({"mic":0.0})");

  cells[0]->store(66.666664f);
  EXPECT_EQ(level_text("mic"), "66.666664");
  cells[0]->store(-1.0f);
  EXPECT_EQ(level_text("mic"), "error: microphone-meter-failed");
  // A failed meter stays failed: asking again neither starts another one nor cancels the first.
  EXPECT_EQ(level_text("mic"), "error: microphone-meter-failed");
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(cancelled, 0);
  calls.tracks.at("mic")->task.request_cancel();  // what releasing the record does
  EXPECT_EQ(cancelled, 1);
}

TEST_F(MicrophoneLevel, AMeterThatCannotStartLeavesNoCell) {
  add_track("mic", {.microphone = true});
  start_failure = "native-media-runtime: missing elements";
  EXPECT_EQ(level_text("mic"), "error: native-media-runtime: missing elements");
  // The cell must stay null after a failed start. If it were kept, the next ask would read 0.0
  // from a cell that nothing fills instead of trying again.
  EXPECT_EQ(calls.tracks.at("mic")->meter_level, nullptr);
  start_failure.reset();
  EXPECT_EQ(level_text("mic"), "0.0");
  EXPECT_EQ(started.size(), 2u);
}

TEST(AudioLevelsRow, DecodesItsIdsBeforeReadingAnything) {
  testing::CommandHarness harness;
  EXPECT_EQ(harness.invoke("native_media_audio_levels", {{"ids", Json::array()}}), Json::object());
  const std::string invalid = "invalid args `ids` for command `native_media_audio_levels`: ";
  // The three inputs are a missing list, a string in place of a list, and a list with a number in
  // it. Just the prefix is compared, since the rest of the message depends on the input.
  for (const Json& args : {Json::object(), Json{{"ids", "mic"}}, Json{{"ids", {"mic", 3}}}}) {
    auto answer = harness.invoke("native_media_audio_levels", args);
    ASSERT_FALSE(answer.has_value()) << args.dump();
    EXPECT_TRUE(answer.error().starts_with(invalid)) << answer.error();
  }
}

}  // namespace
}  // namespace ruvovi::calls
