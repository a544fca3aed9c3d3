// Send slots against an independent WebRTC peer inside the test's own network namespace, the
// peer reading what we send through its own sinks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "calls/sdp/media_sections.hpp"
#include "calls/sdp/sdp_lines.hpp"
#include "support/command_harness.hpp"
#include "support/eventually.hpp"
#include "support/synthetic_media.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using testing::CommandHarness;
using testing::SyntheticFeed;
using testing::TestPeer;

constexpr std::uint64_t kChannel = 9;
constexpr const char* kPeer = "call";

bool near(const Json& seen, const testing::Yuv& want) {
  const int tolerance = 24;
  return seen.is_array() && std::abs(seen[0].get<int>() - want.y) <= tolerance &&
         std::abs(seen[1].get<int>() - want.u) <= tolerance &&
         std::abs(seen[2].get<int>() - want.v) <= tolerance;
}

std::vector<std::string> lines_starting(std::string_view text, std::string_view prefix) {
  std::vector<std::string> found;
  for (std::string_view line : sdp_lines(text)) {
    if (line.starts_with(prefix)) found.emplace_back(line);
  }
  return found;
}

class SendSlotsCall : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = invoke("native_peer_open", {{"id", kPeer},
                                              {"iceServers", Json::array()},
                                              {"dataOnly", true},
                                              {"sfu", sfu()},
                                              {"events", CommandHarness::channel_arg(kChannel)}});
    ASSERT_TRUE(opened.has_value()) << opened.error();
    peer.send({{"op", "open"}});
  }
  virtual bool sfu() const { return false; }

  Result<Json> invoke(const std::string& name, Json args) {
    return harness.invoke(name, std::move(args));
  }
  Result<Json> slots(Json list, bool send_only = false) {
    return invoke("native_peer_slots", {{"id", kPeer}, {"slots", std::move(list)}, {"sendOnly", send_only}});
  }
  Result<Json> stop(Json names, Json mids = nullptr) {
    return invoke("native_peer_stop_slots", {{"id", kPeer}, {"slots", std::move(names)}, {"mids", std::move(mids)}});
  }
  Result<Json> replace(const std::string& slot, Json track) {
    return invoke("native_peer_replace", {{"id", kPeer}, {"slot", slot}, {"trackId", std::move(track)}});
  }

  // Our offer, the peer's answer; answers our offer's text.
  std::string negotiate_our_offer() {
    auto offer = invoke("native_peer_sdp", {{"id", kPeer}, {"operation", "offer"}, {"gather", true}});
    EXPECT_TRUE(offer.has_value()) << offer.error();
    if (!offer) return "";
    peer.send({{"op", "answer"}, {"sdp", (*offer)["sdp"]}});
    auto answer = peer.wait_event("answer");
    EXPECT_TRUE(answer);
    if (!answer) return "";
    auto applied = invoke("native_peer_sdp", {{"id", kPeer},
                                               {"operation", "remote"},
                                               {"sdp", {{"type", "answer"}, {"sdp", (*answer)["sdp"]}}},
                                               {"gather", false}});
    EXPECT_TRUE(applied.has_value()) << applied.error();
    return (*offer)["sdp"];
  }

  Json media() {
    peer.send({{"op", "media"}});
    auto report = peer.wait_event("media");
    return report ? (*report)["tracks"] : Json::array();
  }
  // Waits until the peer's report of the track of that kind and mid satisfies `wanted`.
  bool peer_sees(const std::string& kind, const std::function<bool(const Json&)>& wanted,
                 std::optional<std::string> mid = std::nullopt) {
    return testing::eventually(
        [&] {
          for (const Json& track : media()) {
            if (track["kind"] == kind && (!mid || track["mid"] == *mid) && wanted(track)) return true;
          }
          return false;
        },
        std::chrono::seconds(30));
  }

  CommandHarness harness;
  TestPeer peer;
};

TEST_F(SendSlotsCall, PatternAndToneReachThePeerWithOurIds) {
  auto pattern = SyntheticFeed::pattern(harness, "camera-1");
  auto tone = SyntheticFeed::tone(harness, "mic-1");
  ASSERT_TRUE(slots({{{"slot", "camera"}, {"kind", "video"}, {"trackId", "camera-1"}},
                     {{"slot", "mic"}, {"kind", "audio"}, {"trackId", "mic-1"}}}));
  const std::string offer = negotiate_our_offer();
  EXPECT_FALSE(lines_starting(offer, "a=msid:").empty());
  EXPECT_TRUE(peer_sees("video", [](const Json& t) {
    return t["count"].get<int>() > 5 && near(t["left"], testing::kPatternLeft) &&
           near(t["right"], testing::kPatternRight);
  }));
  EXPECT_TRUE(peer_sees("audio", [](const Json& t) {
    return t["count"].get<int>() > 50 && std::abs(t["pitch"].get<int>() - testing::kTonePitch) < 15;
  }));
}

}  // namespace
}  // namespace ruvovi::calls
