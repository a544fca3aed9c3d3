// The level our meter gives a captured microphone sent to the wrtc peer, inside the test
// namespace: a sine at half of full scale as the default input, or a null source.
#include <gtest/gtest.h>

#include <optional>

#include "calls/audio_levels.hpp"
#include "support/capture_harness.hpp"
#include "support/eventually.hpp"
#include "support/network_namespace.hpp"
#include "support/pactl.hpp"
#include "support/peer_reports.hpp"
#include "support/tone_input.hpp"

namespace ruvovi::calls {
namespace {

constexpr const char* kSentLevelsPeer = "levels";

// A silent default input while it lives.
struct SilentInput {
  // The default source is switched only once the module has loaded; loaded stays false if either
  // command fails.
  SilentInput() {
    loaded = testing::pactl({"load-module", "module-null-source", "source_name=levels_silence"}) &&
             testing::pactl({"set-default-source", "levels_silence"});
  }
  // Unloading by name rather than by index removes every loaded null source, not just this one.
  // The result is dropped because a destructor has no way to report it.
  ~SilentInput() { (void)testing::pactl({"unload-module", "module-null-source"}); }
  bool loaded = false;
};

// The parameter is true for the tone input and false for silence.
class SentLevels : public ::testing::TestWithParam<bool> {};

TEST_P(SentLevels, TheMicrophoneReadsItsInputsLevelWhileSent) {
  ASSERT_TRUE(testing::in_test_network_namespace());
  const bool with_tone = GetParam();
  // Both inputs are declared before the harness, so they are destroyed after it and the default
  // source outlives the capture that reads it. Only one of them is filled in a run.
  std::optional<testing::ToneInput> tone;
  std::optional<SilentInput> silence;
  if (with_tone) {
    tone.emplace();
    ASSERT_TRUE(tone->loaded()) << tone->loaded().error();
  } else {
    ASSERT_TRUE(silence.emplace().loaded);
  }
  testing::CaptureHarness harness;
  testing::TestPeer peer;
  // The input has to be the default before this call, since the capture is not told which source
  // to use. The id it returns ties the test together: it is the slot's trackId, the track id
  // expected at the peer and the key into the meter's answer.
  auto captured = harness.capture(true, false);
  ASSERT_TRUE(captured) << captured.error();
  const std::string microphone = (*captured)[0]["id"];
  ASSERT_TRUE(harness.invoke("native_peer_open", {{"id", kSentLevelsPeer},
                                                  {"iceServers", Json::array()},
                                                  {"events", harness.channel_arg(3)}}));
  peer.send({{"op", "open"}});
  ASSERT_TRUE(
      harness.invoke("native_peer_slots",
                     {{"id", kSentLevelsPeer},
                      {"slots", {{{"slot", "mic"}, {"kind", "audio"}, {"trackId", microphone}}}},
                      {"sendOnly", true}}));
  // The offer goes out whole after gathering and the answer is applied whole; the test passes no
  // candidates separately.
  auto offer = harness.invoke("native_peer_sdp",
                              {{"id", kSentLevelsPeer}, {"operation", "offer"}, {"gather", true}});
  ASSERT_TRUE(offer) << offer.error();
  peer.send({{"op", "answer"}, {"sdp", (*offer)["sdp"]}});
  auto answer = peer.wait_event("answer");
  ASSERT_TRUE(answer);
  ASSERT_TRUE(
      harness.invoke("native_peer_sdp", {{"id", kSentLevelsPeer},
                                         {"operation", "remote"},
                                         {"sdp", {{"type", "answer"}, {"sdp", (*answer)["sdp"]}}},
                                         {"gather", false}}));
  // The peer must see the same track id in both runs, but the frequency check applies to the tone
  // only, as silence has no pitch to hear.
  EXPECT_TRUE(testing::peer_receives(peer, "audio", [&](const Json& t) {
    return t["id"] == microphone &&
           (!with_tone || testing::heard_at(t, testing::ToneInput::kHertz));
  })) << testing::received_tracks(peer);

  // The sine's raw amplitude of 0.5 goes through the code's own conversion, so the expectation is
  // on the same scale as the meter; silence is 0 there.
  const float expected = with_tone ? audio_level_from_raw(0.5) : 0.0f;
  float seen = -1;
  EXPECT_TRUE(testing::eventually([&] {
    auto levels = harness.invoke("native_media_audio_levels", {{"ids", {microphone}}});
    seen = levels && (*levels)[microphone].is_number() ? (*levels)[microphone].get<float>() : -1;
    return std::abs(seen - expected) < 2.0f;
  })) << seen
      << " for " << expected;
}

INSTANTIATE_TEST_SUITE_P(ToneOrSilence, SentLevels, ::testing::Bool());

}  // namespace
}  // namespace ruvovi::calls
