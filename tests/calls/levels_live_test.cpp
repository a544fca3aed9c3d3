// Levels our own meters give a received tone, through native_media_audio_levels, inside the
// test namespace: the tone's level while it comes, 0 once the peer stops sending.
#include <gtest/gtest.h>

#include "calls/audio_levels.hpp"
#include "support/command_harness.hpp"
#include "support/eventually.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using testing::CommandHarness;
using testing::eventually;

// The peer's tone peaks at 12000 of 32767.
const float kToneLevel = audio_level_from_raw(12000 / 32767.0);

class ReceivedLevels : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(harness.invoke("native_peer_open", {{"id", "peer"},
                                                  {"iceServers", Json::array()},
                                                  {"events", CommandHarness::channel_arg(1)}}),
              Json(nullptr));
    peer.send({{"op", "open"}});
    peer.send({{"op", "send-media"}, {"audio", {{"frequency", 440}}}});
    auto sending = peer.wait_event("sending");
    ASSERT_TRUE(sending);
    track_id = "peer:" + (*sending)["audio"].get<std::string>();
    peer.send({{"op", "offer"}});
    auto offer = peer.wait_event("offer");
    ASSERT_TRUE(offer);
    ASSERT_EQ(
        harness.invoke("native_peer_sdp", {{"id", "peer"},
                                           {"operation", "remote"},
                                           {"sdp", {{"type", "offer"}, {"sdp", (*offer)["sdp"]}}},
                                           {"gather", false}}),
        Json(nullptr));
    auto answer = harness.invoke("native_peer_sdp",
                                 {{"id", "peer"}, {"operation", "answer"}, {"gather", true}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    peer.send({{"op", "remote"}, {"sdp", (*answer)["sdp"]}});
    ASSERT_TRUE(peer.wait_event("remote-set"));
  }

  // The level of the received track (recorded as "peer:<its id>") now; -1 where none is given.
  float level() {
    auto levels = harness.invoke("native_media_audio_levels", {{"ids", {track_id}}});
    if (!levels || !(*levels)[track_id].is_number()) return -1;
    return (*levels)[track_id].get<float>();
  }

  CommandHarness harness;
  testing::TestPeer peer;
  std::string track_id;
};

TEST_F(ReceivedLevels, TheTonesLevelUntilThePeerStopsSending) {
  float seen = -1;
  EXPECT_TRUE(eventually([&] {
    seen = level();
    return std::abs(seen - kToneLevel) < 2.0f;
  })) << seen
      << " for " << kToneLevel;
  peer.send({{"op", "stop-media"}});
  ASSERT_TRUE(peer.wait_event("media-stopped"));
  EXPECT_TRUE(eventually([&] { return level() == 0.0f; }, std::chrono::seconds(30))) << level();
}

}  // namespace
}  // namespace ruvovi::calls
