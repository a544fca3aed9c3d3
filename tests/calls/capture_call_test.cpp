// Captured tracks in send slots, against the wrtc peer inside the test's own network
// namespace: the microphone (a sine input in the namespace's sound server) is heard at the
// sine's frequency over several seconds and the test camera's frames arrive at the default
// constraints' size and in its colour; stopping the captures releases the recording and the
// camera though the slots still hold the tracks.
#include <gtest/gtest.h>

#include "support/capture_harness.hpp"
#include "support/eventually.hpp"
#include "support/network_namespace.hpp"
#include "support/peer_reports.hpp"
#include "support/tone_input.hpp"

namespace ruvovi::calls {
namespace {

using testing::ToneInput;

constexpr std::uint64_t kCaptureChannel = 5;
constexpr const char* kCapturePeer = "capture-call";

// Our offer with the slots, the peer's answer applied.
Result<void> negotiate(testing::CaptureHarness& harness, testing::TestPeer& peer) {
  auto offer = harness.invoke("native_peer_sdp",
                              {{"id", kCapturePeer}, {"operation", "offer"}, {"gather", true}});
  if (!offer) return fail(std::move(offer.error()));
  peer.send({{"op", "answer"}, {"sdp", (*offer)["sdp"]}});
  auto answer = peer.wait_event("answer");
  if (!answer) return fail("the peer did not answer");
  auto applied =
      harness.invoke("native_peer_sdp", {{"id", kCapturePeer},
                                         {"operation", "remote"},
                                         {"sdp", {{"type", "answer"}, {"sdp", (*answer)["sdp"]}}},
                                         {"gather", false}});
  if (!applied) return fail(std::move(applied.error()));
  return {};
}

TEST(CaptureCall, CapturedMicrophoneAndCameraReachThePeer) {
  ASSERT_TRUE(testing::in_test_network_namespace());
  ToneInput tone;
  ASSERT_TRUE(tone.loaded()) << tone.loaded().error();
  testing::CaptureHarness harness;
  auto camera = harness.install(testing::two_size_camera());
  testing::TestPeer peer;

  auto captured = harness.capture(true, true);
  ASSERT_TRUE(captured) << captured.error();
  ASSERT_EQ(captured->size(), 2u);
  const std::string microphone = (*captured)[0]["id"], video = (*captured)[1]["id"];
  ASSERT_TRUE(
      harness.invoke("native_peer_open", {{"id", kCapturePeer},
                                          {"iceServers", Json::array()},
                                          {"dataOnly", true},
                                          {"sfu", false},
                                          {"events", harness.channel_arg(kCaptureChannel)}}));
  peer.send({{"op", "open"}});
  auto slots = harness.invoke("native_peer_slots",
                              {{"id", kCapturePeer},
                               {"slots",
                                {{{"slot", "mic"}, {"kind", "audio"}, {"trackId", microphone}},
                                 {{"slot", "camera"}, {"kind", "video"}, {"trackId", video}}}},
                               {"sendOnly", false}});
  ASSERT_TRUE(slots) << slots.error();
  auto negotiated = negotiate(harness, peer);
  ASSERT_TRUE(negotiated) << negotiated.error();

  auto heard = testing::heard_throughout(
      peer, [&](const Json& t) { return t["id"] == microphone; }, ToneInput::kHertz);
  EXPECT_TRUE(heard) << heard.error();
  EXPECT_TRUE(testing::peer_receives(peer, "video", [&](const Json& t) {
    return t["id"] == video && testing::shows_test_camera(t);
  })) << testing::received_tracks(peer);

  for (const std::string& id : {microphone, video})
    ASSERT_EQ(harness.invoke("native_media_stop", {{"id", id}}), Json(nullptr));
  EXPECT_EQ(harness.recording_users(), 0u);
  EXPECT_TRUE(testing::eventually([&] { return camera->cameras_alive() == 0; }));
  EXPECT_TRUE(testing::peer_receives(
      peer, "video", [](const Json& t) { return !t["agoMs"].is_null() && t["agoMs"] > 1000; }));
  EXPECT_EQ(harness.ended_events(video), 0u);
}

}  // namespace
}  // namespace ruvovi::calls
