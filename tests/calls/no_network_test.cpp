// With no usable network interface (only loopback, which ICE skips), gathering finds nothing
// and never completes.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "calls/gathering_wait.hpp"
#include "support/command_harness.hpp"
#include "support/network_namespace.hpp"

namespace ruvovi::calls {
namespace {

class NoNetwork : public ::testing::Test {
 protected:
  // Runs once for the whole suite, and nothing here brings the interfaces back up. The namespace
  // check has to come first: its failure returns before any interface is taken down, which spares
  // the machine's real network.
  static void SetUpTestSuite() {
    ASSERT_TRUE(testing::in_test_network_namespace());
    auto down = testing::leave_only_loopback_up();
    ASSERT_TRUE(down) << down.error();
  }

  // The peer must exist before its data channel can be opened. The chat is opened before any
  // offer, so the offer has something to negotiate, and its events arrive on channel 1.
  void open_with_chat(bool sfu) {
    ASSERT_TRUE(
        harness.invoke("native_peer_open", {{"id", "call"},
                                            {"iceServers", Json::array()},
                                            {"dataOnly", true},
                                            {"sfu", sfu},
                                            {"events", testing::CommandHarness::channel_arg(1)}}));
    ASSERT_TRUE(harness.invoke("native_peer_data", {{"id", "call"}, {"operation", "open"}}));
  }

  testing::CommandHarness harness;
};

TEST_F(NoNetwork, GatheredOfferFailsAfterTheWaitAndStaysApplied) {
  open_with_chat(true);
  // Blocks for the full gathering wait, since no candidate ever arrives to end it sooner.
  auto gathered =
      harness.invoke("native_peer_sdp", {{"id", "call"}, {"operation", "offer"}, {"gather", true}});
  ASSERT_FALSE(gathered.has_value());
  EXPECT_EQ(gathered.error(), "Nessun candidato di rete disponibile per la chiamata");
  // The offer stayed applied, so an answer is out of order now.
  auto answer = harness.invoke("native_peer_sdp",
                               {{"id", "call"}, {"operation", "answer"}, {"gather", false}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with("an RtcError occurred: ")) << answer.error();
  EXPECT_EQ(harness.channel_events(1).size(), 1u);  // only the chat's "connecting"
}

// The gathering call blocks, so it runs on its own thread while this one closes the peer under it.
TEST_F(NoNetwork, ClosingThePeerEndsTheGatheringWait) {
  open_with_chat(false);
  const auto started = std::chrono::steady_clock::now();
  auto gathering = std::async(std::launch::async, [this] {
    return harness.invoke("native_peer_sdp",
                          {{"id", "call"}, {"operation", "offer"}, {"gather", true}});
  });
  // Gives the other thread time to apply its offer and enter the wait, so that the close
  // interrupts a wait already in progress.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(harness.invoke("native_peer_close", {{"id", "call"}}));
  ASSERT_EQ(gathering.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // Ended by the close, not by the wait's own limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, kGatheringWait);
  EXPECT_EQ(gathering.get().error(), "native-peer-closed");
}

}  // namespace
}  // namespace ruvovi::calls
