// Call diagnostics over real peers and the real audio device, inside the test namespace with
// its own PulseAudio.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <map>
#include <string>

#include "calls/calls_diagnostics.hpp"
#include "calls/native_peer.hpp"
#include "support/command_harness.hpp"
#include "support/network_namespace.hpp"
#include "support/pactl.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using testing::CommandHarness;

// The channel number is where the peer's events arrive, and the tests wait on the same number. No
// ICE servers are given, so no relay is configured on our side.
Json live_open_args(const std::string& id, bool data_only, std::uint64_t channel) {
  return {{"id", id},
          {"iceServers", Json::array()},
          {"dataOnly", data_only},
          {"events", CommandHarness::channel_arg(channel)}};
}

// One flag fills both the enabled and the initialized member, so a device that is enabled but not
// initialized matches no expectation built here.
Json audio(bool active, int owners, bool playout, bool recording) {
  return {{"active", active},
          {"owners", owners},
          {"playoutEnabled", playout},
          {"playoutInitialized", playout},
          {"recordingEnabled", recording},
          {"recordingInitialized", recording}};
}

class LiveDiagnostics : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on to use the audio
  // device outside the test namespace.
  void SetUp() override { ASSERT_TRUE(testing::in_test_network_namespace()); }
  // A failed command is recorded as a test failure and yields a null value, so the caller's own
  // comparisons still run and fail visibly.
  Json snapshot() {
    auto answer = harness.invoke("native_calls_diagnostics", Json::object());
    EXPECT_TRUE(answer.has_value()) << answer.error();
    return answer.value_or(Json());
  }
  CommandHarness harness;
};

TEST_F(LiveDiagnostics, TheAudioObjectFollowsTheDevicesUsers) {
  // Before any call the audio member is null, and the next check shows that taking a snapshot does
  // not itself create the runtime.
  EXPECT_EQ(snapshot().dump(), R"({"audio":null,"peers":[]})");
  EXPECT_FALSE(harness.calls->runtime.has_value());

  ASSERT_TRUE(harness.invoke("native_peer_open", live_open_args("call", false, 1)).has_value());
  Json seen = snapshot();
  // A peer that is not data-only counts as one owner and turns on playout, before it is connected
  // or has any slot.
  EXPECT_EQ(seen["audio"], audio(true, 1, true, false));
  ASSERT_EQ(seen["peers"].size(), 1u);
  const Json& peer = seen["peers"][0];
  EXPECT_EQ(peer["id"], "call");
  EXPECT_EQ(peer["connection"], "New");
  EXPECT_EQ(peer["relayed"], false);
  EXPECT_EQ(peer["slots"], Json::array());
  EXPECT_TRUE(peer["media"].is_array()) << peer.dump();

  // The null source gives the recording a microphone to open.
  ASSERT_TRUE(
      testing::pactl({"load-module", "module-null-source", "source_name=diagnostics_microphone"}));
  {
    // The recording lives only inside this block. While it is held there are two owners, the peer
    // and the microphone, and leaving the block drops the count back to one and ends recording
    // without touching playout.
    auto state = get_audio_device_state(*harness.calls);
    ASSERT_TRUE(state.has_value()) << state.error();
    auto recording = native_audio_start(*state, AudioDirection::Recording);
    ASSERT_TRUE(recording.has_value()) << recording.error();
    EXPECT_EQ(snapshot()["audio"], audio(true, 2, true, true));
  }
  EXPECT_EQ(snapshot()["audio"], audio(true, 1, true, false));
  ASSERT_TRUE(testing::pactl({"unload-module", "module-null-source"}));

  ASSERT_TRUE(harness.invoke("native_peer_close", {{"id", "call"}}).has_value());
  // Once the device has been used, an idle call system reports an audio object with zero owners,
  // not the null seen at the start.
  const Json idle = {{"audio", audio(false, 0, false, false)}, {"peers", Json::array()}};
  EXPECT_EQ(snapshot(), idle);
}

// The peer offers audio and video beside its channel; we answer without sending anything, so
// both sections settle as receive-only, each with the enabled track it receives.
TEST_F(LiveDiagnostics, SlotsShowTheDirectionsTheAnswerSettled) {
  testing::TestPeer peer;
  ASSERT_TRUE(harness.invoke("native_peer_open", live_open_args("call", false, 1)).has_value());
  peer.send({{"op", "open"}});
  peer.send({{"op", "offer"}, {"channel", "office-chat"}, {"media", {"audio", "video"}}});
  auto offer = peer.wait_event("offer");
  ASSERT_TRUE(offer);
  ASSERT_TRUE(
      harness
          .invoke("native_peer_sdp", {{"id", "call"},
                                      {"operation", "remote"},
                                      {"sdp", {{"type", "offer"}, {"sdp", (*offer)["sdp"]}}},
                                      {"gather", false}})
          .has_value());

  // This answer is gathered and handed to the peer in a single message. The test passes no
  // candidates separately, so the answer has to be enough to connect.
  auto answer =
      harness.invoke("native_peer_sdp",
                     {{"id", "call"}, {"operation", "answer"}, {"sdp", nullptr}, {"gather", true}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  peer.send({{"op", "remote"}, {"sdp", (*answer)["sdp"]}});
  ASSERT_TRUE(harness.wait_channel(
      1, [](const Json& e) { return e["type"] == "connection" && e["state"] == "connected"; }));
  // Both track events are awaited before the snapshot, because the connected state alone does not
  // show that each section already has its received track.
  for (const char* mid : {"0", "1"}) {
    ASSERT_TRUE(harness.wait_channel(
        1, [mid](const Json& e) { return e["type"] == "track" && e["mid"] == mid; }));
  }
  const Json seen = snapshot()["peers"][0];
  EXPECT_EQ(seen["connection"], "Connected");
  EXPECT_EQ(seen["relayed"], false);
  // The text can be compared because JSON object keys are dumped in sorted order. The raw strings
  // need the delimiter j, since "Some(RecvOnly)" followed by a quote would otherwise end the
  // literal.
  EXPECT_EQ(
      seen["slots"].dump(),
      R"j([{"direction":"Some(RecvOnly)","mid":"0","receiverEnabled":true,"senderEnabled":null},)j"
      R"j({"direction":"Some(RecvOnly)","mid":"1","receiverEnabled":true,"senderEnabled":null}])j");
}

// Slots declared before any track: each carries a disabled placeholder, shown as such while
// the desired direction sends.
TEST_F(LiveDiagnostics, PlaceholderSlotsShowADisabledSender) {
  ASSERT_TRUE(harness.invoke("native_peer_open", live_open_args("call", false, 1)).has_value());
  ASSERT_TRUE(harness
                  .invoke("native_peer_slots", {{"id", "call"},
                                                {"slots",
                                                 {{{"slot", "mic"}, {"kind", "audio"}},
                                                  {{"slot", "camera"}, {"kind", "video"}}}},
                                                {"sendOnly", true}})
                  .has_value());
  // Nothing has been negotiated, so there is no mid and no settled direction. The direction is the
  // text "None", while the missing mid and receiver are JSON nulls.
  EXPECT_EQ(snapshot()["peers"][0]["slots"].dump(),
            R"j([{"direction":"None","mid":null,"receiverEnabled":null,"senderEnabled":false},)j"
            R"j({"direction":"None","mid":null,"receiverEnabled":null,"senderEnabled":false}])j");
}

// Puts a scripted statistics request in place of the real one, so that peers can close, or
// requests fail, at a chosen moment of the snapshot.
class InjectedReports : public LiveDiagnostics {
 protected:
  // The coroutine takes the fixture and the peer as parameters, which are kept in its own frame.
  // The peer is only a reference, so peers_taken must hold it while the request runs.
  static asio::awaitable<Result<Json>> report_then_close(InjectedReports* test, NativePeer& peer) {
    // Counted before the failure lookup, so the first request is number 1 and failed requests are
    // counted as well.
    ++test->asked;
    if (auto failure = test->failures.find(test->asked); failure != test->failures.end())
      co_return fail(failure->second);
    // The request gets no id, so the peer is found by address in the list taken beforehand and
    // closed before its report is returned.
    for (const auto& [id, held] : test->peers_taken) {
      if (held.get() == &peer) native_peer_close(*test->harness.calls, id);
    }
    co_return Json::parse(R"([
      {"type":"peer-connection","id":"P"},
      {"type":"codec","id":"C1","mimeType":"video/VP8"},
      {"type":"transport","id":"T","selectedCandidatePairId":"pair"},
      {"type":"candidate-pair","id":"pair","localCandidateId":"L","remoteCandidateId":"R"},
      {"type":"local-candidate","id":"L","candidateType":"relay"},
      {"type":"media-playout","id":"M","totalSamplesCount":480}
    ])");
  }
  Result<Json> diagnostics() {
    {
      // The lock is released at the end of this block, before the requests run and close peers.
      // The copied pointers keep the peers alive after they leave the shared map.
      std::lock_guard lock(harness.calls->peers_mutex);
      peers_taken.assign(harness.calls->peers.begin(), harness.calls->peers.end());
    }
    PeerStatsRequest stats = [this](NativePeer& peer) { return report_then_close(this, peer); };
    asio::io_context io;
    // Nothing runs until io.run(), which returns once the coroutine has finished. The future is
    // therefore ready when read, and reading it before the run would wait forever.
    auto answer =
        asio::co_spawn(io, native_calls_diagnostics(*harness.calls, stats), asio::use_future);
    io.run();
    return answer.get();
  }
  std::vector<std::pair<std::string, std::shared_ptr<NativePeer>>> peers_taken;
  int asked = 0;
  std::map<int, std::string> failures;  // by the request's number, from 1
};

TEST_F(InjectedReports, PeersClosedDuringTheSnapshotAreStillReported) {
  for (const char* id : {"a", "b"})
    ASSERT_TRUE(harness.invoke("native_peer_open", live_open_args(id, true, 1)).has_value());
  auto answer = diagnostics();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_EQ((*answer)["peers"].size(), 2u);
  for (const Json& peer : (*answer)["peers"]) {
    // The state is read after the request has closed the peer, while the relay flag and the media
    // come from the report it returned. The summary keeps the codec and the playout, with 480
    // samples and a duration of 0.0 because the report gives none, and leaves out the transport,
    // pair and candidate.
    EXPECT_EQ(peer["connection"], "Closed");
    EXPECT_EQ(peer["relayed"], true);
    EXPECT_EQ(peer["media"].dump(), R"([{"id":"C1","mimeType":"video/VP8","type":"codec"},)"
                                    R"({"samples":480,"samplesDuration":0.0,"type":"playout"}])");
  }
  EXPECT_TRUE(harness.calls->peers.empty());
  EXPECT_EQ((*answer)["audio"], audio(false, 0, false, false));
}

TEST_F(InjectedReports, OneFailedRequestRejectsTheWholeSnapshot) {
  for (const char* id : {"a", "b", "c"})
    ASSERT_TRUE(harness.invoke("native_peer_open", live_open_args(id, true, 1)).has_value());
  // Requests 2 and 3 both fail. The answer carries the error of the second, the good report of the
  // first is dropped, and the count of 3 shows that the remaining request is still made after a
  // failure.
  failures = {{2, "an RtcError occurred: Internal - get_stats cancelled"},
              {3, "an RtcError occurred: InvalidState - closed"}};
  auto answer = diagnostics();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "an RtcError occurred: Internal - get_stats cancelled");
  EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace ruvovi::calls
