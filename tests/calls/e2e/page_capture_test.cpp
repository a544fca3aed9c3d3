// From the page: the microphone (a sine input in the test's sound server) and the scripted
// camera captured together, a camera snapshot, and both stopped; and both put in two send
// slots, the wrtc peer inside the test's namespace hearing the tone and seeing the frames; and
// the microphone's own meter read from the page.
#include <gtest/gtest.h>

#include <optional>

#include "app/e2e/app_process.hpp"
#include "support/network_namespace.hpp"
#include "support/peer_reports.hpp"
#include "support/tone_input.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;

class PageCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::in_test_network_namespace());
    tone.emplace();
    ASSERT_TRUE(tone->loaded()) << tone->loaded().error();
    app.emplace(RUVOVI_CALLS_E2E_BINARY, home.environment());
    ASSERT_TRUE(app->report("ready", 60s)) << "the page did not load";
  }
  // The page's report, or a failure with the page's error.
  std::optional<Json> value_of(const std::string& report) {
    auto seen = app->report(report, 60s);
    if (!seen) {
      ADD_FAILURE() << "no " << report << ": " << app->report("error", 1s).value_or(Json()).dump();
      return std::nullopt;
    }
    return (*seen)["value"];
  }

  std::optional<testing::ToneInput> tone;  // outlives the application's recording
  testing::TestHome home;
  std::optional<testing::AppProcess> app;
};

TEST_F(PageCapture, MicrophoneAndCameraFromThePage) {
  app->run("capture");
  auto value = value_of("capture");
  ASSERT_TRUE(value);
  const Json& tracks = (*value)["tracks"];
  ASSERT_EQ(tracks.size(), 2u) << tracks;
  EXPECT_EQ(tracks[0]["kind"], "audio");
  EXPECT_EQ(tracks[1]["kind"], "video");
  for (const Json& track : tracks) {
    EXPECT_EQ(track["id"].get<std::string>().size(), 36u);
    EXPECT_TRUE(track["width"].is_null() && track["height"].is_null());
  }
  EXPECT_NE(tracks[0]["id"], tracks[1]["id"]);
  const Json& centre = (*value)["centre"];
  EXPECT_NEAR(centre[0].get<int>(), 40, 16) << centre;
  EXPECT_NEAR(centre[1].get<int>(), 90, 16) << centre;
  EXPECT_NEAR(centre[2].get<int>(), 200, 16) << centre;
  EXPECT_EQ((*value)["stopped"], "media-track-ended");
}

TEST_F(PageCapture, TheMicrophonesLevelRisesAboveZero) {
  app->run("microphone-level");
  auto value = value_of("microphone-level");
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["first"], 0) << *value;
  ASSERT_TRUE((*value)["rose"].is_number()) << *value;
  EXPECT_GT((*value)["rose"].get<double>(), 0) << *value;
}

TEST_F(PageCapture, BothCapturesInTwoSlotsReachThePeer) {
  testing::TestPeer peer;
  app->run("capture-call");
  auto offer = value_of("capture-offer");
  ASSERT_TRUE(offer);
  const Json tracks = (*offer)["tracks"];
  ASSERT_EQ(tracks.size(), 2u) << tracks;
  peer.send({{"op", "open"}});
  peer.send({{"op", "answer"}, {"sdp", (*offer)["sdp"]}});
  auto answer = peer.wait_event("answer");
  ASSERT_TRUE(answer);
  app->run("capture-answer:" + Json((*answer)["sdp"]).dump());
  auto mids = value_of("capture-sending");
  ASSERT_TRUE(mids);
  EXPECT_EQ(*mids, (Json{{"mic", "audio0"}, {"camera", "video1"}}));

  EXPECT_TRUE(testing::peer_receives(peer, "audio", [&](const Json& t) {
    return t["id"] == tracks[0]["id"] && testing::heard_at(t, testing::ToneInput::kHertz);
  })) << testing::received_tracks(peer);
  EXPECT_TRUE(testing::peer_receives(peer, "video", [&](const Json& t) {
    return t["id"] == tracks[1]["id"] && testing::shows_test_camera(t);
  })) << testing::received_tracks(peer);
}

}  // namespace
}  // namespace ruvovi::calls
