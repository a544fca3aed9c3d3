// From the page: the microphone (a sine input in the test's sound server) and the scripted
// camera captured together, a camera snapshot, and both stopped.
#include <gtest/gtest.h>

#include "app/e2e/app_process.hpp"
#include "support/network_namespace.hpp"
#include "support/pactl.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;

TEST(PageCapture, MicrophoneAndCameraFromThePage) {
  ASSERT_TRUE(testing::in_test_network_namespace());
  ASSERT_TRUE(testing::pactl({"load-module", "module-sine", "sink=calls_null", "frequency=440"}));
  ASSERT_TRUE(testing::pactl({"load-module", "module-remap-source", "source_name=calls_tone",
                              "master=calls_null.monitor"}));
  ASSERT_TRUE(testing::pactl({"set-default-source", "calls_tone"}));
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
  EXPECT_TRUE(testing::pactl({"unload-module", "module-remap-source"}));
  EXPECT_TRUE(testing::pactl({"unload-module", "module-sine"}));
}

}  // namespace
}  // namespace ruvovi::calls
