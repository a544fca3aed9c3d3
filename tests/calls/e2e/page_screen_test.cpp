// From the page: the screen sources, a capture of a window of a known colour, a frame drawn from
// its snapshot, the track in a send slot decoded by an independent WebRTC peer, and
// "native-media-ended" at the page once the window closes.
#include <gtest/gtest.h>

#include "app/e2e/app_process.hpp"
#include "e2e/page_offer.hpp"
#include "platform/environment.hpp"
#include "support/network_namespace.hpp"
#include "support/peer_reports.hpp"
#include "support/screen_capture_fixture.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;

TEST(PageScreen, AWindowSharedFromThePageReachesThePeerAndEndsWhenItCloses) {
  ASSERT_TRUE(testing::in_test_network_namespace());
  testing::TestHome home;
  testing::TestPeer peer;
  testing::AppProcess app(RUVOVI_CALLS_E2E_BINARY, home.environment());
  ASSERT_TRUE(app.report("ready", 60s)) << "the page did not load";
  // The test's window goes above the main window once that is shown.
  const auto& environment = Environment::process();
  auto xdotool = find_program("xdotool", environment.get("PATH").value_or(""));
  ASSERT_TRUE(xdotool);
  auto search =
      spawn_child({.program = *xdotool,
                   .args = {"search", "--sync", "--onlyvisible", "--name", "^Rovidarari Ruvovi$"},
                   .environment = environment});
  ASSERT_TRUE(search && (*search)->wait().success());
  testing::TestXClient desktop(environment.get("DISPLAY").value_or(""));
  desktop.move_pointer(1279, 799);
  const xcb_window_t window =
      desktop.create_window({700, 380, 480, 270, testing::kOrange, testing::kCoffeeTitle, ""});

  app.run(std::string("share:") + testing::kCoffeeTitle);
  auto capturing = app.report("capturing", 60s);
  ASSERT_TRUE(capturing);
  const Json& value = (*capturing)["value"];
  ASSERT_FALSE(value["sources"].empty());
  EXPECT_EQ(value["sources"][0]["kind"], "screen");
  const Json& track = value["track"];
  EXPECT_EQ(track["kind"], "video");
  EXPECT_TRUE(track["width"].is_null());
  const Json& frame = value["frame"];
  EXPECT_EQ(frame["width"], 480);
  EXPECT_EQ(frame["height"], 270);
  const Json& centre = frame["centre"];
  EXPECT_TRUE(testing::near({centre[0].get<int>(), centre[1].get<int>(), centre[2].get<int>()},
                            testing::kOrange))
      << centre;

  // The track in a slot: the peer decodes the window's size and colour.
  ASSERT_TRUE(testing::answer_page_offer(app, peer, "screen-offer", "screen-answer:"));
  auto sending = app.report("sending", 30s);
  ASSERT_TRUE(sending) << app.report("error", 1s).value_or(Json()).dump();
  EXPECT_EQ((*sending)["value"], (Json{{"screen", "video0"}}));
  EXPECT_TRUE(testing::peer_receives(peer, "video", testing::showing(testing::kOrange, 480, 270)))
      << testing::received_tracks(peer).dump();

  desktop.destroy(window);
  auto ended = app.report("ended", 30s);
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["value"], track["id"]);
}

}  // namespace
}  // namespace ruvovi::calls
