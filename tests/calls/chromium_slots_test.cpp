// Our pattern and tone from two slots, in our offer that chromium answers: its getStats() show
// the video decoded and the audio above silence. Inside the test's own network namespace.
#include <gtest/gtest.h>

#include "support/command_harness.hpp"
#include "support/eventually.hpp"
#include "support/synthetic_media.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using testing::CommandHarness;

// Chromium's inbound-rtp entry of that kind, or null.
Json inbound(const Json& stats, const std::string& kind) {
  // The first entry of the kind is returned as a copy, so it doesn't depend on the report. When
  // there is none, the result is a JSON null, which callers tell apart with is_object().
  for (const Json& rtp : stats["summary"]["inbound"]) {
    if (rtp["kind"] == kind) return rtp;
  }
  return nullptr;
}

TEST(ChromiumSlots, DecodesOurVideoAndHearsOurAudio) {
  CommandHarness harness;
  testing::TestPeer chromium{testing::kChromiumPeerScript};
  ASSERT_TRUE(harness.invoke("native_peer_open", {{"id", "slots"},
                                                  {"iceServers", Json::array()},
                                                  {"dataOnly", true},
                                                  {"events", CommandHarness::channel_arg(1)}}));
  // The ids given here are the "trackId" values the slots name below. Both feeds are locals of the
  // test, so they last until the final checks are over.
  auto pattern = testing::SyntheticFeed::pattern(harness, "camera-1");
  auto tone = testing::SyntheticFeed::tone(harness, "mic-1");
  // Declared before the offer is made, so that this one offer already carries video and audio and
  // no second negotiation is needed.
  ASSERT_TRUE(harness.invoke("native_peer_slots",
                             {{"id", "slots"},
                              {"slots",
                               {{{"slot", "camera"}, {"kind", "video"}, {"trackId", "camera-1"}},
                                {{"slot", "mic"}, {"kind", "audio"}, {"trackId", "mic-1"}}}},
                              {"sendOnly", false}}));
  chromium.send({{"op", "open"}});
  auto offer = harness.invoke("native_peer_sdp",
                              {{"id", "slots"}, {"operation", "offer"}, {"gather", true}});
  ASSERT_TRUE(offer.has_value()) << offer.error();
  chromium.send({{"op", "answer"}, {"sdp", (*offer)["sdp"]}});
  auto answer = chromium.wait_event("answer");
  ASSERT_TRUE(answer);
  ASSERT_TRUE(
      harness.invoke("native_peer_sdp", {{"id", "slots"},
                                         {"operation", "remote"},
                                         {"sdp", {{"type", "answer"}, {"sdp", (*answer)["sdp"]}}},
                                         {"gather", false}}));
  // Outside the lambda, so that a timeout prints the last report received.
  Json stats;
  EXPECT_TRUE(testing::eventually(
      [&] {
        // Each try asks for a fresh report, because a report is a snapshot whose counters don't
        // move. One that doesn't arrive only costs that try.
        chromium.send({{"op", "stats"}});
        auto report = chromium.wait_event("stats");
        if (!report) return false;
        stats = *report;
        const Json video = inbound(stats, "video");
        const Json audio = inbound(stats, "audio");
        // The order guards the reads: value() throws on a null entry, and get<double>() on a level
        // that isn't a number. More than 30 frames means decoding went past a first picture, and
        // audioLevel runs from 0 to 1, so 0.05 is low but above silence.
        return video.is_object() && video.value("frames", 0) > 30 && audio.is_object() &&
               audio["audioLevel"].is_number() && audio["audioLevel"].get<double>() > 0.05;
      },
      std::chrono::seconds(60)))
      << stats;
  chromium.send({{"op", "close"}});
  EXPECT_TRUE(chromium.wait_event("closed"));
}

}  // namespace
}  // namespace ruvovi::calls
