// Chromium pausing its camera and microphone by direction ("inactive"), then sending again
// ("sendrecv") on the same mids: each offer answered, the tracks announced again, and the
// camera's picture moving again after every resume. Inside the test's own network namespace.
#include <gtest/gtest.h>

#include <thread>

#include "support/command_harness.hpp"
#include "support/eventually.hpp"
#include "support/native_sdp.hpp"
#include "support/synthetic_track.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using testing::TestPeer;

class ChromiumPause : public ::testing::Test {
 protected:
  Result<Json> sdp(const std::string& operation, Json description = nullptr) {
    return testing::native_sdp(harness, "cam", operation, std::move(description));
  }

  // Chromium's offer applied, our answer taken by it.
  void negotiate(Json offer_op) {
    chromium.send(offer_op);
    auto offer = chromium.wait_event("offer");
    ASSERT_TRUE(offer);
    if (offer->contains("tracks")) {
      for (const Json& track : (*offer)["tracks"]) {
        if (track["kind"] == "video") video_id = "cam:" + track["id"].get<std::string>();
      }
    }
    auto applied = sdp("remote", {{"type", "offer"}, {"sdp", (*offer)["sdp"]}});
    ASSERT_TRUE(applied.has_value()) << applied.error();
    auto answer = sdp("answer");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    chromium.send({{"op", "remote"}, {"sdp", (*answer)["sdp"]}});
    ASSERT_TRUE(chromium.wait_event("remote-set"));
  }

  std::size_t track_events() {
    return std::ranges::count_if(harness.channel_events(1),
                                 [](const Json& e) { return e["type"] == "track"; });
  }

  // The latest snapshot; none before the first frame.
  Bytes snapshot() {
    try {
      return testing::media_frame(harness, video_id);
    } catch (const std::exception&) {
      return {};
    }
  }

  // The fake camera animates: a snapshot a second later shows another picture.
  bool picture_moves() {
    const Bytes first = snapshot();
    std::this_thread::sleep_for(1s);
    return testing::eventually(
        [&] {
          const Bytes now = snapshot();
          return !now.empty() && now != first;
        },
        30s);
  }

  CommandHarness harness;
  TestPeer chromium{testing::kChromiumPeerScript};
  std::string video_id;
};

TEST_F(ChromiumPause, ItsCameraMovesAgainAfterEveryResume) {
  ASSERT_TRUE(harness.invoke(
      "native_peer_open",
      {{"id", "cam"}, {"iceServers", Json::array()}, {"events", CommandHarness::channel_arg(1)}}));
  chromium.send({{"op", "open"}});
  ASSERT_NO_FATAL_FAILURE(negotiate({{"op", "offer"}, {"media", {"audio", "video"}}}));
  ASSERT_FALSE(video_id.empty());
  ASSERT_TRUE(harness.wait_channel(
      1, [](const Json& e) { return e["type"] == "connection" && e["state"] == "connected"; }));
  ASSERT_TRUE(picture_moves());

  for (const char* direction : {"inactive", "sendrecv", "inactive", "sendrecv"}) {
    SCOPED_TRACE(direction);
    chromium.send({{"op", "setDirection"}, {"direction", direction}});
    ASSERT_TRUE(chromium.wait_event("direction-set"));
    const std::size_t announced = track_events();
    ASSERT_NO_FATAL_FAILURE(negotiate({{"op", "offer"}}));
    if (direction == std::string("inactive")) {
      EXPECT_EQ(track_events(), announced);
      continue;
    }
    EXPECT_EQ(track_events(), announced + 2);
    // Flowing again, and going on: the picture moves, and moves again a while later.
    EXPECT_TRUE(picture_moves());
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(picture_moves());
  }
}

}  // namespace
}  // namespace ruvovi::calls
