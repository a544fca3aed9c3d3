// A peer closed or reset while an SDP command works on it: the command answers
// "native-peer-closed", whatever step it had reached, and nothing is printed.
#include <gtest/gtest.h>

#include <thread>

#include "calls/native_peer.hpp"
#include "support/command_harness.hpp"
#include "support/network_namespace.hpp"
#include "support/stderr_capture.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;

enum class Ending { Close, Reset };

struct RaceCase {
  const char* operation;  // "offer", "answer" or "remote"
  Ending ending;
};

class PeerCloseRace : public ::testing::TestWithParam<RaceCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::in_test_network_namespace());
    // A remote offer with a chat section, made by a peer of our own.
    ASSERT_TRUE(open("source"));
    ASSERT_TRUE(harness.invoke("native_peer_data", {{"id", "source"}, {"operation", "open"}}));
    auto offer = harness.invoke("native_peer_sdp",
                                {{"id", "source"}, {"operation", "offer"}, {"gather", false}});
    ASSERT_TRUE(offer.has_value()) << offer.error();
    their_offer = *offer;
    // A reset then meets only the peer of the race.
    ASSERT_TRUE(harness.invoke("native_peer_close", {{"id", "source"}}));
  }

  Result<Json> open(const std::string& id) {
    return harness.invoke("native_peer_open", {{"id", id},
                                               {"iceServers", Json::array()},
                                               {"dataOnly", true},
                                               {"events", CommandHarness::channel_arg(1)}});
  }

  Json sdp_args(const std::string& operation) {
    if (operation == "offer") return {{"id", "race"}, {"operation", "offer"}, {"gather", true}};
    if (operation == "answer") return {{"id", "race"}, {"operation", "answer"}, {"gather", true}};
    return {{"id", "race"}, {"operation", "remote"}, {"sdp", their_offer}, {"gather", false}};
  }

  CommandHarness harness;
  Json their_offer;
};

// Waits until the command holds the peer's operation lock (or has already ended).
void entered(NativePeer& peer, std::future<Result<Json>>& answer) {
  while (answer.wait_for(0s) != std::future_status::ready && peer.op_lock.try_lock()) {
    std::this_thread::yield();
  }
}

TEST_P(PeerCloseRace, EveryAnswerIsPeerClosed) {
  const RaceCase race = GetParam();
  testing::StderrCapture printed;
  int closed = 0;
  // At least 50 rounds, and more until enough of them met the command inside its work:
  // how many do depends on how loaded the machine is.
  for (int i = 0; i < 50 || (closed < 10 && i < 400); ++i) {
    ASSERT_TRUE(open("race"));
    ASSERT_TRUE(harness.invoke("native_peer_data", {{"id", "race"}, {"operation", "open"}}));
    if (std::string(race.operation) == "answer") {
      ASSERT_TRUE(harness.invoke("native_peer_sdp", sdp_args("remote")));
    }
    std::shared_ptr<NativePeer> peer;
    {
      std::lock_guard lock(harness.calls->peers_mutex);
      peer = harness.calls->peers.at("race");
    }
    auto answer = harness.start("native_peer_sdp", sdp_args(race.operation));
    // At a different step of the command's work each round.
    entered(*peer, answer);
    std::this_thread::sleep_for(std::chrono::microseconds(i % 5 * 40));
    if (race.ending == Ending::Close) {
      ASSERT_TRUE(harness.invoke("native_peer_close", {{"id", "race"}}));
    } else {
      ASSERT_TRUE(harness.invoke("native_calls_reset", Json::object()));
    }
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready) << "round " << i;
    Result<Json> outcome = answer.get();
    // A command may still finish its last step just before the close lands: then it answers
    // as usual. Every refusal is the one text.
    if (!outcome) {
      EXPECT_EQ(outcome.error(), "native-peer-closed") << "round " << i;
      ++closed;
    }
  }
  EXPECT_GE(closed, 10);
  EXPECT_EQ(printed.finish(), "");
}

INSTANTIATE_TEST_SUITE_P(
    DuringNegotiation, PeerCloseRace,
    ::testing::Values(RaceCase{"offer", Ending::Close}, RaceCase{"answer", Ending::Close},
                      RaceCase{"remote", Ending::Close}, RaceCase{"offer", Ending::Reset},
                      RaceCase{"answer", Ending::Reset}, RaceCase{"remote", Ending::Reset}),
    [](const auto& info) {
      return std::string(info.param.operation) +
             (info.param.ending == Ending::Close ? "Closed" : "Reset");
    });

}  // namespace
}  // namespace ruvovi::calls
