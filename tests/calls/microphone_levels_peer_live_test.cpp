// Levels of microphones and received audio against the wrtc test peer inside the test
// namespace: a microphone sent to the peer without a meter reads what a metered one reads, and
// our audioLevel of the peer's tone matches the peer's own for the samples it sends.
#include <gtest/gtest.h>

#include <future>

#include "calls/audio_levels.hpp"
#include "calls/native_peer.hpp"
#include "support/capture_harness.hpp"
#include "support/eventually.hpp"
#include "support/network_namespace.hpp"
#include "support/peer_reports.hpp"
#include "support/slot_call.hpp"
#include "support/tone_input.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// Our side is driven through harness commands and the peer through JSON messages, each an op
// answered by a named event. One test compares two readings of the same tone on our side, the
// other compares our statistics with the peer's. Readings need time to settle and both sides are
// never sampled at the same instant, so comparisons are repeated until they agree or time runs
// out. Missing readings become numbers that cannot pass a comparison.
constexpr const char* kLevelsPeer = "levels";

// The audioLevel of the first object of that type and kind audio; -1 without one.
double audio_level_in(const Json& report, const std::string& type) {
  for (const Json& object : report) {
    // Members are read with a default, so objects without a type or kind are passed over instead
    // of throwing.
    if (object.value("type", "") == type && object.value("kind", "") == "audio" &&
        object.contains("audioLevel"))
      return object["audioLevel"].get<double>();
  }
  return -1;
}

class PeerLevels : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::in_test_network_namespace()); }

  // The statistics arrive through a callback, and the promise is shared so that the callback keeps
  // it alive. The wait has no time limit, so this must not run on the thread that has to deliver
  // the callback.
  Result<Json> our_report() {
    auto found = get_open_peer(*harness.calls, kLevelsPeer);
    if (!found) return fail(found.error());
    auto report = std::make_shared<std::promise<Result<Json>>>();
    (*found)->connection->get_stats(
        [report](Result<Json> got) { report->set_value(std::move(got)); });
    return report->get_future().get();
  }
  // Without an answer the report is an empty array, in which audio_level_in finds nothing and
  // gives -1.
  Json peer_report() {
    peer.send({{"op", "stats"}});
    auto stats = peer.wait_event("stats");
    return stats ? (*stats)["report"] : Json::array();
  }
  // A failed command or a null level gives -1000, far outside the margin of 1.0 used for
  // comparing.
  float levels_of(const std::string& id) {
    auto levels = harness.invoke("native_media_audio_levels", {{"ids", {id}}});
    return levels && (*levels)[id].is_number() ? (*levels)[id].get<float>() : -1000;
  }

  testing::CaptureHarness harness;
  testing::TestPeer peer;
};

TEST_F(PeerLevels, AMicrophoneSentWithoutAMeterReadsWhatAMeteredOneReads) {
  testing::ToneInput tone;
  ASSERT_TRUE(tone.loaded()) << tone.loaded().error();
  // Both captures hear the same tone, but only the second is sent. The first stays out of the call
  // as the reference.
  auto metered = harness.capture(true, false);
  auto sent = harness.capture(true, false);
  ASSERT_TRUE(metered && sent);
  const std::string meter_id = (*metered)[0]["id"];
  const std::string sent_id = (*sent)[0]["id"];
  testing::SlotCall call(harness, peer, kLevelsPeer);
  ASSERT_TRUE(call.slots({{{"slot", "mic"}, {"kind", "audio"}, {"trackId", sent_id}}}));
  ASSERT_TRUE(call.negotiate());
  // The peer must hear the tone under the sent track's id first, so the level read later belongs
  // to audio that really flows.
  EXPECT_TRUE(testing::peer_receives(peer, "audio", [&](const Json& t) {
    return t["id"] == sent_id && testing::heard_at(t, testing::ToneInput::kHertz);
  })) << testing::received_tracks(peer);

  const float sine = audio_level_from_raw(0.5);
  float from_meter = -1000;
  float from_call = -1000;
  // Each step allows 1.0: the meter against the computed sine level, then the call against the
  // meter. The call may thus be up to 2.0 from the sine.
  EXPECT_TRUE(eventually([&] {
    auto level = harness.invoke("native_media_audio_level", {{"id", meter_id}});
    from_meter = level && level->is_number() ? level->get<float>() : -1000;
    from_call = levels_of(sent_id);
    return std::abs(from_meter - sine) <= 1.0f && std::abs(from_call - from_meter) <= 1.0f;
  })) << "meter "
      << from_meter << ", call " << from_call << ", sine " << sine;
}

TEST_F(PeerLevels, OurLevelOfThePeersToneIsWithinFivePercentOfThePeersOwn) {
  // Here the peer makes the offer, so the steps are done by hand and in order: both sides open,
  // the peer adds its audio before offering, and the offer is applied before an answer is asked
  // for.
  ASSERT_TRUE(harness.invoke(
      "native_peer_open",
      {{"id", kLevelsPeer}, {"iceServers", Json::array()}, {"events", harness.channel_arg(1)}}));
  peer.send({{"op", "open"}});
  peer.send({{"op", "send-media"}, {"audio", {{"frequency", 440}}}});
  auto sending = peer.wait_event("sending");
  ASSERT_TRUE(sending);
  // A received track is known here by the peer connection's id, a colon and the peer's own track
  // id.
  const std::string received_id =
      std::string(kLevelsPeer) + ":" + (*sending)["audio"].get<std::string>();
  peer.send({{"op", "offer"}});
  auto offer = peer.wait_event("offer");
  ASSERT_TRUE(offer);
  ASSERT_TRUE(
      harness.invoke("native_peer_sdp", {{"id", kLevelsPeer},
                                         {"operation", "remote"},
                                         {"sdp", {{"type", "offer"}, {"sdp", (*offer)["sdp"]}}},
                                         {"gather", false}}));
  // With gather set, the answer already holds the candidates; the test sends the peer nothing else
  // for connecting.
  auto answer = harness.invoke("native_peer_sdp",
                               {{"id", kLevelsPeer}, {"operation", "answer"}, {"gather", true}});
  ASSERT_TRUE(answer) << answer.error();
  peer.send({{"op", "remote"}, {"sdp", (*answer)["sdp"]}});
  ASSERT_TRUE(peer.wait_event("remote-set"));

  double ours = -1;
  double theirs = -1;
  EXPECT_TRUE(eventually(
      [&] {
        auto report = our_report();
        ours = report ? audio_level_in(*report, "inbound-rtp") : -1;
        theirs = audio_level_in(peer_report(), "media-source");
        // The margin follows the peer's value: at 0.5, ours may lie between 0.475 and 0.525. Both
        // must be above zero, so silence or a missing level on either side cannot count as
        // agreement.
        return ours > 0 && theirs > 0 && std::abs(ours - theirs) <= 0.05 * theirs;
      },
      30s))
      << "ours " << ours << ", the peer's " << theirs;

  // The level command serves microphones only, so a received track is refused by name even though
  // the statistics show its level.
  auto level = harness.invoke("native_media_audio_level", {{"id", received_id}});
  EXPECT_EQ(level ? level->dump() : level.error(), "not-a-microphone-track");
}

}  // namespace
}  // namespace ruvovi::calls
