// From the page: the microphone (a sine input in the test's sound server) and the scripted
// camera captured together, a camera snapshot, and both stopped.
#include <gtest/gtest.h>

#include "app/e2e/app_process.hpp"
#include "support/network_namespace.hpp"
#include "support/tone_input.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;

TEST(PageCapture, MicrophoneAndCameraFromThePage) {
  ASSERT_TRUE(testing::in_test_network_namespace());
  testing::ToneInput tone;
  ASSERT_TRUE(tone.loaded()) << tone.loaded().error();
  testing::TestHome home;
  testing::AppProcess app(RUVOVI_CALLS_E2E_BINARY, home.environment());
  ASSERT_TRUE(app.report("ready", 60s)) << "the page did not load";
  app.run("capture");
  auto captured = app.report("capture", 60s);
  ASSERT_TRUE(captured) << app.report("error", 1s).value_or(Json()).dump();
  const Json& value = (*captured)["value"];
  const Json& tracks = value["tracks"];
  ASSERT_EQ(tracks.size(), 2u) << tracks;
  EXPECT_EQ(tracks[0]["kind"], "audio");
  EXPECT_EQ(tracks[1]["kind"], "video");
  for (const Json& track : tracks) {
    EXPECT_EQ(track["id"].get<std::string>().size(), 36u);
    EXPECT_TRUE(track["width"].is_null() && track["height"].is_null());
  }
  EXPECT_NE(tracks[0]["id"], tracks[1]["id"]);
  const Json& centre = value["centre"];
  EXPECT_NEAR(centre[0].get<int>(), 40, 16) << centre;
  EXPECT_NEAR(centre[1].get<int>(), 90, 16) << centre;
  EXPECT_NEAR(centre[2].get<int>(), 200, 16) << centre;
  EXPECT_EQ(value["stopped"], "media-track-ended");
}

}  // namespace
}  // namespace ruvovi::calls
