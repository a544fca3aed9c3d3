// Captured windows and screens sent through a send slot to an independent WebRTC peer, inside
// the test's own network namespace: the peer's decoded frames show each source's colour at its
// size, through a replacement, past the end of one capture and through a change of the size.
#include <gtest/gtest.h>

#include "support/eventually.hpp"
#include "support/network_namespace.hpp"
#include "support/peer_reports.hpp"
#include "support/screen_capture_fixture.hpp"
#include "support/slot_call.hpp"

namespace ruvovi::calls {
namespace {

using testing::kBlue;
using testing::kOrange;
using testing::peer_receives;
using testing::showing;

class ScreenSlot : public testing::ScreenCaptureTest {
 protected:
  testing::TestPeer peer;
  testing::SlotCall call{harness, peer, "call"};
};

bool quiet(const Json& track) { return track["agoMs"].is_number() && track["agoMs"] > 1000; }

TEST_F(ScreenSlot, TheCapturedWindowReachesThePeerInItsColour) {
  ASSERT_TRUE(testing::in_test_network_namespace());
  start_desktop(1280, 800);
  if (HasFatalFailure()) return;
  const xcb_window_t orange = client->create_window({100, 100, 640, 360, kOrange, "arancione", ""});
  const xcb_window_t blue = client->create_window({800, 120, 320, 240, kBlue, "blu", ""});
  const std::string first = track_of(capture(orange));
  const std::string second = track_of(capture(blue));
  ASSERT_TRUE(call.slots({{{"slot", "screen"}, {"kind", "video"}, {"trackId", first}}}));
  ASSERT_TRUE(call.negotiate());
  EXPECT_TRUE(peer_receives(peer, "video", showing(kOrange, 640, 360)));

  // The other window's capture in the same slot, without a new negotiation.
  ASSERT_TRUE(call.replace("screen", second));
  EXPECT_TRUE(peer_receives(peer, "video", showing(kBlue, 320, 240)));

  // That window closes: its track ends and nothing more arrives; the call goes on, and the
  // first capture put back reaches the peer again.
  client->destroy(blue);
  ASSERT_TRUE(testing::eventually([&] { return ended_events(second) == 1; }));
  EXPECT_TRUE(peer_receives(peer, "video", quiet));
  ASSERT_TRUE(call.replace("screen", first));
  EXPECT_TRUE(peer_receives(peer, "video", showing(kOrange, 640, 360)));

  // Half of it pushed off the screen: the same track goes on at the size of the part left.
  client->move(orange, 1280 - 320, 100);
  EXPECT_TRUE(peer_receives(peer, "video", showing(kOrange, 320, 360)));
  EXPECT_EQ(ended_events(second), 1u);
  EXPECT_EQ(ended_events(first), 0u);
}

// A whole 2560 × 1440 screen reaches the peer at the capture's default size.
TEST_F(ScreenSlot, AWholeScreenReachesThePeerAtTheCaptureSize) {
  start_desktop(2560, 1440);
  if (HasFatalFailure()) return;
  client->create_window({0, 0, 2560, 1440, kOrange, "tutto", ""});
  auto listed = harness.invoke("native_screen_sources", {});
  ASSERT_TRUE(listed) << listed.error();
  const std::string screen = track_of(capture((*listed)[0]["id"].get<std::string>(), "screen"));
  ASSERT_TRUE(call.slots({{{"slot", "screen"}, {"kind", "video"}, {"trackId", screen}}}));
  ASSERT_TRUE(call.negotiate());
  EXPECT_TRUE(peer_receives(peer, "video", showing(kOrange, 1920, 1080)))
      << testing::received_tracks(peer).dump();
}

}  // namespace
}  // namespace ruvovi::calls
