// A slot that really sends, against an independent WebRTC peer inside the test's own network
// namespace: the outbound wait sees its packets, and a bitrate cap holds what the peer receives.
#include <gtest/gtest.h>

#include <thread>

#include "calls/native_peer.hpp"
#include "support/command_harness.hpp"
#include "support/eventually.hpp"
#include "support/synthetic_media.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using testing::SyntheticFeed;
using testing::TestPeer;

constexpr std::uint64_t kChannel = 4;
constexpr const char* kPeer = "call";

class SendingSlot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(invoke("native_peer_open", {{"id", kPeer},
                                            {"iceServers", Json::array()},
                                            {"dataOnly", true},
                                            {"events", CommandHarness::channel_arg(kChannel)}}));
    peer.send({{"op", "open"}});
  }

  Result<Json> invoke(const std::string& name, Json args) {
    return harness.invoke(name, std::move(args));
  }

  // A video slot carrying `track`, offered by us and answered by the peer, until connected.
  void call_with_video(const std::string& track) {
    ASSERT_TRUE(invoke("native_peer_slots",
                       {{"id", kPeer},
                        {"slots", {{{"slot", "camera"}, {"kind", "video"}, {"trackId", track}}}},
                        {"sendOnly", false}}));
    auto offer =
        invoke("native_peer_sdp", {{"id", kPeer}, {"operation", "offer"}, {"gather", true}});
    ASSERT_TRUE(offer.has_value()) << offer.error();
    peer.send({{"op", "answer"}, {"sdp", (*offer)["sdp"]}});
    auto answer = peer.wait_event("answer");
    ASSERT_TRUE(answer);
    ASSERT_TRUE(invoke("native_peer_sdp", {{"id", kPeer},
                                           {"operation", "remote"},
                                           {"sdp", {{"type", "answer"}, {"sdp", (*answer)["sdp"]}}},
                                           {"gather", false}}));
    ASSERT_TRUE(harness.wait_channel(
        kChannel,
        [](const Json& e) { return e["type"] == "connection" && e["state"] == "connected"; }, 60s));
  }

  // The peer's received video bytes and the report's time in milliseconds.
  std::pair<double, double> received_video() {
    peer.send({{"op", "stats"}});
    auto stats = peer.wait_event("stats", 60s);
    if (!stats) return {0, 0};
    for (const Json& entry : (*stats)["report"]) {
      if (entry.value("type", "") == "inbound-rtp" && entry.value("kind", "") == "video") {
        return {entry.value("bytesReceived", 0.0), entry.value("timestamp", 0.0)};
      }
    }
    return {0, 0};
  }

  // Bits per second the peer receives over five seconds of media.
  double received_rate() {
    const auto [bytes_before, at_before] = received_video();
    std::this_thread::sleep_for(5s);
    const auto [bytes_after, at_after] = received_video();
    if (at_after <= at_before) return 0;
    return 8 * (bytes_after - bytes_before) / ((at_after - at_before) / 1000);
  }

  Result<Json> cap(std::uint64_t bps) {
    return invoke(
        "native_peer_bitrate",
        {{"id", kPeer}, {"slot", "camera"}, {"maxBitrate", bps}, {"degradation", "balanced"}});
  }

  CommandHarness harness;
  TestPeer peer;
};

TEST_F(SendingSlot, OutboundWaitSeesTheSlotsOwnPackets) {
  auto pattern = SyntheticFeed::pattern(harness, "camera-1");
  call_with_video("camera-1");
  auto sent =
      invoke("native_peer_wait_outbound", {{"id", kPeer}, {"slots", Json::array({"camera"})}});
  ASSERT_TRUE(sent.has_value()) << sent.error();
  EXPECT_TRUE(sent->is_null());
}

// The encoder's rate follows the cap while the picture asks for far more; no cap lets it rise
// to the frame size's ceiling again.
TEST_F(SendingSlot, BitrateCapHoldsTheRateThePeerReceives) {
  constexpr double kCap = 300'000;
  auto noise = SyntheticFeed::noise(harness, "camera-1");
  call_with_video("camera-1");
  ASSERT_TRUE(testing::eventually([&] { return received_rate() > 1.5 * kCap; }, 120s));
  ASSERT_TRUE(cap(static_cast<std::uint64_t>(kCap)));
  // The first window may still hold what was sent before the cap.
  double rate = 0;
  EXPECT_TRUE(testing::eventually(
      [&] {
        rate = received_rate();
        return std::abs(rate - kCap) <= 0.15 * kCap;
      },
      120s))
      << rate;
  ASSERT_TRUE(cap(0));
  EXPECT_TRUE(testing::eventually([&] { return received_rate() > 1.5 * kCap; }, 120s));
}

}  // namespace
}  // namespace ruvovi::calls
