// A slot that really sends, against an independent WebRTC peer inside the test's own network
// namespace: the outbound wait sees its packets, and a bitrate cap holds what the peer receives.
#include <gtest/gtest.h>

#include <future>
#include <set>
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

constexpr std::uint64_t kSendingChannel = 4;
constexpr const char* kSendingPeer = "call";

class SendingSlot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        invoke("native_peer_open", {{"id", kSendingPeer},
                                    {"iceServers", Json::array()},
                                    {"dataOnly", true},
                                    {"events", CommandHarness::channel_arg(kSendingChannel)}}));
    peer.send({{"op", "open"}});
  }

  Result<Json> invoke(const std::string& name, Json args) {
    return harness.invoke(name, std::move(args));
  }

  // The slots (a video "camera" carrying `camera-1`, unless others are given), offered by us
  // and answered by the peer, until connected.
  void call(Json slots = {{{"slot", "camera"}, {"kind", "video"}, {"trackId", "camera-1"}}}) {
    ASSERT_TRUE(invoke("native_peer_slots",
                       {{"id", kSendingPeer}, {"slots", std::move(slots)}, {"sendOnly", false}}));
    auto offer =
        invoke("native_peer_sdp", {{"id", kSendingPeer}, {"operation", "offer"}, {"gather", true}});
    ASSERT_TRUE(offer.has_value()) << offer.error();
    peer.send({{"op", "answer"}, {"sdp", (*offer)["sdp"]}});
    auto answer = peer.wait_event("answer");
    ASSERT_TRUE(answer);
    ASSERT_TRUE(invoke("native_peer_sdp", {{"id", kSendingPeer},
                                           {"operation", "remote"},
                                           {"sdp", {{"type", "answer"}, {"sdp", (*answer)["sdp"]}}},
                                           {"gather", false}}));
    ASSERT_TRUE(harness.wait_channel(
        kSendingChannel,
        [](const Json& e) { return e["type"] == "connection" && e["state"] == "connected"; }, 60s));
  }

  Json our_report() {
    auto open = *get_open_peer(*harness.calls, kSendingPeer);
    std::promise<Result<Json>> got;
    open->connection->get_stats([&](Result<Json> report) { got.set_value(std::move(report)); });
    Result<Json> report = got.get_future().get();
    EXPECT_TRUE(report.has_value()) << report.error();
    return report ? *report : Json::array();
  }
  Json their_report() {
    peer.send({{"op", "stats"}});
    auto stats = peer.wait_event("stats", 60s);
    return stats ? (*stats)["report"] : Json::array();
  }

  // The peer's received video bytes and the report's time in milliseconds.
  std::pair<double, double> received_video() {
    for (const Json& entry : their_report()) {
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
    return invoke("native_peer_bitrate", {{"id", kSendingPeer},
                                          {"slot", "camera"},
                                          {"maxBitrate", bps},
                                          {"degradation", "balanced"}});
  }

  CommandHarness harness;
  TestPeer peer;
};

TEST_F(SendingSlot, OutboundWaitSeesTheSlotsOwnPackets) {
  auto pattern = SyntheticFeed::pattern(harness, "camera-1");
  call();
  auto sent = invoke("native_peer_wait_outbound",
                     {{"id", kSendingPeer}, {"slots", Json::array({"camera"})}});
  ASSERT_TRUE(sent.has_value()) << sent.error();
  EXPECT_TRUE(sent->is_null());
}

const Json* by_id(const Json& report, const std::string& id) {
  for (const Json& object : report) {
    if (object.value("id", "") == id) return &object;
  }
  return nullptr;
}

// The ports of the selected pair's local and remote ends.
std::pair<int, int> selected_ports(const Json& report) {
  for (const Json& object : report) {
    if (object.value("type", "") != "transport") continue;
    const Json* pair = by_id(report, object.value("selectedCandidatePairId", ""));
    if (!pair) continue;
    const Json* local = by_id(report, pair->value("localCandidateId", ""));
    const Json* remote = by_id(report, pair->value("remoteCandidateId", ""));
    if (!local || !remote || local->value("type", "") != "local-candidate" ||
        remote->value("type", "") != "remote-candidate")
      continue;
    return {local->value("port", 0), remote->value("port", 0)};
  }
  return {0, 0};
}

// Each stream we send carries its sender's kind, mid and codec; the selected pair's ends are
// ours and the peer's, as the peer's own report sees them the other way round.
TEST_F(SendingSlot, OurReportNamesWhatEachSenderSends) {
  auto pattern = SyntheticFeed::pattern(harness, "camera-1");
  auto tone = SyntheticFeed::tone(harness, "mic-1");
  call({{{"slot", "mic"}, {"kind", "audio"}, {"trackId", "mic-1"}},
        {{"slot", "camera"}, {"kind", "video"}, {"trackId", "camera-1"}}});
  ASSERT_TRUE(invoke("native_peer_wait_outbound",
                     {{"id", kSendingPeer}, {"slots", Json::array({"camera", "mic"})}}));
  const Json mids = *invoke("native_peer_mids", {{"id", kSendingPeer}});
  const Json report = our_report();
  std::set<std::string> seen;
  for (const Json& stream : report) {
    if (stream.value("type", "") != "outbound-rtp") continue;
    const std::string kind = stream.value("kind", "");
    seen.insert(kind);
    EXPECT_EQ(stream.value("mid", ""), mids.value(kind == "audio" ? "mic" : "camera", ""));
    EXPECT_EQ(stream.value("encoderImplementation", "?"), kind == "video" ? "libvpx" : "");
    EXPECT_TRUE(stream.value("active", false)) << stream.dump();
    const Json* codec = by_id(report, stream.value("codecId", ""));
    ASSERT_TRUE(codec) << stream.dump();
    EXPECT_TRUE(codec->value("mimeType", "").starts_with(kind + "/")) << codec->dump();
  }
  EXPECT_EQ(seen, (std::set<std::string>{"audio", "video"}));
  EXPECT_NE(selected_ports(report).first, 0);
  // Each side reports the pair it uses at that moment; on a loaded machine one side may still
  // be on a pair the nomination has not yet moved it from.
  std::pair<int, int> ours, theirs;
  EXPECT_TRUE(testing::eventually(
      [&] {
        ours = selected_ports(our_report());
        theirs = selected_ports(their_report());
        return ours.first != 0 && theirs == std::make_pair(ours.second, ours.first);
      },
      60s))
      << "ours " << ours.first << " to " << ours.second << ", theirs " << theirs.first << " to "
      << theirs.second;
}

// The encoder's rate follows the cap while the picture asks for far more; no cap lets it rise
// to the frame size's ceiling again.
TEST_F(SendingSlot, BitrateCapHoldsTheRateThePeerReceives) {
  constexpr double kCap = 300'000;
  auto noise = SyntheticFeed::noise(harness, "camera-1");
  call();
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
