// Many calls opened and closed in one process, as a long working day makes them: what the
// process holds afterwards (read from /proc/self) is back where it started.
#include <gtest/gtest.h>

#include <thread>

#include "engine/support/proc_files.hpp"
#include "support/command_harness.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using testing::ProcessUsage;
using testing::read_process_usage;
using testing::TestPeer;

// How far a call goes before it is closed. OpenClose is opened without dataOnly and never makes an
// offer, Offer stops after an offer made without gathering, and Connected goes on to an open data
// channel with the test peer.
enum class Cycle { OpenClose, Offer, Connected };

// Fixed allowances, small beside 300 calls: one descriptor kept by just the 50 connected calls
// would already pass 8.
constexpr std::size_t kDescriptorMargin = 8;
constexpr std::size_t kThreadMargin = 4;
// 24 MiB over 300 calls is about 82 KiB for each, so steady growth above that fails the test.
constexpr std::uint64_t kResidentMarginKib = 24 * 1024;

class PeerCycles : public ::testing::Test {
 protected:
  Result<Json> invoke(const std::string& name, Json args) {
    return harness.invoke(name, std::move(args));
  }

  // Every call reuses the id "cycle", so each must be closed before the next opens. The channel
  // number is new each time, so an event left from an earlier call cannot satisfy the wait in
  // connect.
  void run(Cycle cycle) {
    const std::uint64_t channel = next_channel++;
    ASSERT_TRUE(invoke("native_peer_open", {{"id", "cycle"},
                                            {"iceServers", Json::array()},
                                            {"dataOnly", cycle != Cycle::OpenClose},
                                            {"events", CommandHarness::channel_arg(channel)}}));
    ASSERT_TRUE(invoke("native_peer_data", {{"id", "cycle"}, {"operation", "open"}}));
    if (cycle != Cycle::OpenClose) {
      auto offer =
          invoke("native_peer_sdp",
                 {{"id", "cycle"}, {"operation", "offer"}, {"gather", cycle == Cycle::Connected}});
      ASSERT_TRUE(offer.has_value()) << offer.error();
      if (cycle == Cycle::Connected) connect(channel, (*offer)["sdp"]);
    }
    ASSERT_TRUE(invoke("native_peer_close", {{"id", "cycle"}}));
    if (cycle == Cycle::Connected) {
      // One test peer serves all the cycles; waiting for "closed" keeps the next "open" from
      // overlapping this call.
      peer.send({{"op", "close"}});
      ASSERT_TRUE(peer.wait_event("closed"));
    }
  }

  void connect(std::uint64_t channel, const std::string& offer) {
    peer.send({{"op", "open"}});
    peer.send({{"op", "answer"}, {"sdp", offer}});
    auto answer = peer.wait_event("answer");
    ASSERT_TRUE(answer);
    ASSERT_TRUE(invoke("native_peer_sdp", {{"id", "cycle"},
                                           {"operation", "remote"},
                                           {"sdp", {{"type", "answer"}, {"sdp", (*answer)["sdp"]}}},
                                           {"gather", false}}));
    ASSERT_TRUE(harness.wait_channel(
        channel, [](const Json& e) { return e["type"] == "dataState" && e["state"] == "open"; }));
  }

  CommandHarness harness;
  TestPeer peer;
  std::uint64_t next_channel = 1;
};

// Only growth counts: ending below the start passes, and all three figures must be within their
// margins together.
bool within_margin(const ProcessUsage& now, const ProcessUsage& start) {
  return now.descriptors <= start.descriptors + kDescriptorMargin &&
         now.threads <= start.threads + kThreadMargin &&
         now.resident_kib <= start.resident_kib + kResidentMarginKib;
}

TEST_F(PeerCycles, ThreeHundredCallsLeaveNothingBehind) {
  // One of each first, so what lives for the process (GStreamer, thread pools) exists.
  const Cycle kinds[] = {Cycle::Connected, Cycle::Offer,     Cycle::OpenClose,
                         Cycle::Offer,     Cycle::OpenClose, Cycle::OpenClose};
  for (Cycle kind : kinds) ASSERT_NO_FATAL_FAILURE(run(kind));
  // Lets the warm-up calls wind down first, since a baseline taken too high would hide later
  // growth.
  std::this_thread::sleep_for(500ms);
  const ProcessUsage start = read_process_usage();

  // 50 connected, 100 with an offer, 150 only opened and closed.
  for (int i = 0; i < 300; ++i) ASSERT_NO_FATAL_FAILURE(run(kinds[i % 6]));

  ProcessUsage now = read_process_usage();
  // Stops as soon as the figures fit, and after 50 rounds of 100 ms, about five seconds, at the
  // latest.
  for (int i = 0; i < 50 && !within_margin(now, start); ++i) {
    std::this_thread::sleep_for(100ms);  // threads and sockets of the last calls wind down
    now = read_process_usage();
  }
  EXPECT_TRUE(within_margin(now, start))
      << "started with " << describe(start) << ", ended with " << describe(now);
}

}  // namespace
}  // namespace ruvovi::calls
