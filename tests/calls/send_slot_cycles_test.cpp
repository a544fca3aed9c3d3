// Many calls publishing a synthetic video and audio track through send slots: tracks replaced,
// a slot stopped and declared again, renegotiated, then the call closed or its peer killed
// mid-call. Every sender a call made goes with it, and what the process holds (read from
// /proc/self once the calls have ended) is back where it started.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "calls/native_peer.hpp"
#include "support/eventually.hpp"
#include "support/held_by_process.hpp"
#include "support/peer_reports.hpp"
#include "support/slot_call.hpp"
#include "support/synthetic_media.hpp"

namespace ruvovi::calls {
namespace {

using testing::CommandHarness;
using testing::describe;
using testing::eventually;
using testing::flowing;
using testing::HeldByProcess;
using testing::SlotCall;
using testing::SyntheticFeed;
using testing::TestPeer;

constexpr const char* kId = "cycle";
constexpr int kRounds = 48;
const testing::HeldMargins kSlotCallsMargins{.resident_kib = 48 * 1024};

// How a round ends: closed by us, its peer killed while media flows, or never answered.
enum class RoundEnd { Closed, PeerKilled, Unanswered };

Json cycle_slot(const std::string& name, const std::string& kind, Json track) {
  return {{"slot", name}, {"kind", kind}, {"trackId", std::move(track)}};
}

class SendSlotCycles : public ::testing::Test {
 protected:
  Result<Json> invoke(const std::string& name, Json args) {
    return harness.invoke(name, std::move(args));
  }

  void round(RoundEnd end) {
    SlotCall call(harness, *peer, kId);
    const std::weak_ptr<NativePeer> native = harness.calls->peers.at(kId);
    ASSERT_TRUE(call.slots(
        {cycle_slot("camera", "video", "camera-1"), cycle_slot("mic", "audio", "mic-1")}));
    const bool answered = end != RoundEnd::Unanswered;
    if (answered) {
      ASSERT_TRUE(call.negotiate());
      ASSERT_TRUE(testing::peer_receives(*peer, "video", flowing));
      ASSERT_TRUE(testing::peer_receives(*peer, "audio", flowing));
    }
    for (const char* camera : {"camera-2", "", "camera-1"}) {
      ASSERT_TRUE(call.replace("camera", *camera ? Json(camera) : Json(nullptr)));
    }
    ASSERT_TRUE(call.replace("mic", nullptr));
    ASSERT_TRUE(invoke("native_peer_stop_slots", {{"id", kId}, {"slots", {"mic"}}}));
    ASSERT_TRUE(call.slots({cycle_slot("mic", "audio", "mic-1")}));
    if (answered) {
      ASSERT_TRUE(call.negotiate());
      const Result<Json> mids = invoke("native_peer_mids", {{"id", kId}});
      ASSERT_TRUE(mids.has_value()) << mids.error();
      ASSERT_TRUE(
          testing::peer_receives(*peer, "audio", flowing, (*mids)["mic"].get<std::string>()));
    } else {
      ASSERT_TRUE(
          invoke("native_peer_sdp", {{"id", kId}, {"operation", "offer"}, {"gather", false}}));
    }
    if (end == RoundEnd::PeerKilled) {
      peer->signal(SIGKILL);
      ASSERT_TRUE(call.replace("camera", "camera-2"));
    }
    const auto made = senders();
    ASSERT_TRUE(invoke("native_peer_close", {{"id", kId}}));
    if (end == RoundEnd::PeerKilled) {
      peer.emplace();
    } else {
      peer->send({{"op", "close"}});
      ASSERT_TRUE(peer->wait_event("closed"));
    }
    ASSERT_TRUE(eventually([&] {
      return native.expired() && std::ranges::all_of(made, &std::weak_ptr<rtc::RtpSender>::expired);
    })) << "the call or one of its senders outlived its closing";
  }

  // Every sender of the open call: its slots' and its transceivers'.
  std::vector<std::weak_ptr<rtc::RtpSender>> senders() {
    std::shared_ptr<NativePeer> open = harness.calls->peers.at(kId);
    std::vector<std::weak_ptr<rtc::RtpSender>> all;
    for (const auto& transceiver : open->connection->transceivers())
      all.push_back(transceiver.sender);
    std::lock_guard lock(open->senders_mutex);
    for (const auto& [name, sender] : open->senders) all.push_back(sender);
    return all;
  }

  CommandHarness harness;
  std::optional<TestPeer> peer{std::in_place};
  std::unique_ptr<SyntheticFeed> camera = SyntheticFeed::pattern(harness, "camera-1");
  std::unique_ptr<SyntheticFeed> other_camera =
      SyntheticFeed::pattern(harness, "camera-2", 160, 120);
  std::unique_ptr<SyntheticFeed> mic = SyntheticFeed::tone(harness, "mic-1");
};

TEST_F(SendSlotCycles, ManyCallsLeaveNothingBehind) {
  // Two of each first, so what lives for the process (GStreamer, encoders, thread pools and
  // their allocator arenas) exists.
  const RoundEnd ends[] = {RoundEnd::Closed, RoundEnd::PeerKilled, RoundEnd::Unanswered,
                           RoundEnd::Unanswered};
  for (int i = 0; i < 8; ++i) ASSERT_NO_FATAL_FAILURE(round(ends[i % 4]));
  const HeldByProcess start;

  for (int i = 0; i < kRounds; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(round(ends[i % 4]));
  }

  const HeldByProcess now = testing::settled_held(start, kSlotCallsMargins);
  std::cout << "started with " << describe(start) << "; ended with " << describe(now) << "\n";
  EXPECT_TRUE(testing::held_within(now, start, kSlotCallsMargins));
}

}  // namespace
}  // namespace ruvovi::calls
