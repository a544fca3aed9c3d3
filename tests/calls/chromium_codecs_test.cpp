// Our pattern sent to chromium limited to one video codec, in our offer that it answers and in
// its offer that we answer: its getStats() show that codec decoded, frame after frame, for
// seconds. Inside the test's own network namespace.
#include <gtest/gtest.h>

#include "support/command_harness.hpp"
#include "support/eventually.hpp"
#include "support/synthetic_media.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 15;

// Who offers; when chromium does, our slot is declared before or after its offer is applied.
enum class Offer { Ours, ChromiumsThenSlot, SlotThenChromiums };

struct Case {
  const char* name;
  const char* codec;  // setCodecPreferences on chromium's side
  Offer offer;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Chromium's inbound video entry, or null.
Json inbound_video(const Json& stats) {
  for (const Json& rtp : stats["summary"]["inbound"]) {
    if (rtp["kind"] == "video") return rtp;
  }
  return nullptr;
}

class ChromiumCodecs : public ::testing::TestWithParam<Case> {
 protected:
  Result<Json> sdp(const std::string& operation, Json description, bool gather) {
    return harness.invoke("native_peer_sdp", {{"id", "codecs"},
                                              {"operation", operation},
                                              {"sdp", std::move(description)},
                                              {"gather", gather}});
  }
  Result<Json> camera_slot() {
    return harness.invoke(
        "native_peer_slots",
        {{"id", "codecs"},
         {"slots", {{{"slot", "camera"}, {"kind", "video"}, {"trackId", "camera-1"}}}},
         {"sendOnly", false}});
  }

  // Our offer with the slot; chromium answers with the codec only.
  void we_offer(const char* codec) {
    ASSERT_TRUE(camera_slot());
    auto offer = sdp("offer", nullptr, true);
    ASSERT_TRUE(offer.has_value()) << offer.error();
    chromium.send({{"op", "answer"}, {"sdp", (*offer)["sdp"]}, {"videoCodec", codec}});
    auto answer = chromium.wait_event("answer");
    ASSERT_TRUE(answer);
    ASSERT_TRUE(sdp("remote", {{"type", "answer"}, {"sdp", (*answer)["sdp"]}}, false));
  }

  // Chromium offers its camera with the codec only; the slot goes on that section.
  void chromium_offers(const char* codec, bool slot_first) {
    if (slot_first) {
      ASSERT_TRUE(camera_slot());
    }
    chromium.send({{"op", "offer"}, {"media", {"video"}}, {"videoCodec", codec}});
    auto offer = chromium.wait_event("offer");
    ASSERT_TRUE(offer);
    ASSERT_TRUE(sdp("remote", {{"type", "offer"}, {"sdp", (*offer)["sdp"]}}, false));
    if (!slot_first) {
      ASSERT_TRUE(camera_slot());
    }
    auto answer = sdp("answer", nullptr, true);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    chromium.send({{"op", "remote"}, {"sdp", (*answer)["sdp"]}});
    ASSERT_TRUE(chromium.wait_event("remote-set"));
  }

  // Polls chromium's stats until `done` holds for its inbound video entry.
  bool inbound_until(const std::function<bool(const Json&)>& done) {
    return testing::eventually(
        [&] {
          chromium.send({{"op", "stats"}});
          auto report = chromium.wait_event("stats");
          if (!report) return false;
          video = inbound_video(*report);
          return video.is_object() && done(video);
        },
        60s);
  }

  CommandHarness harness;
  testing::TestPeer chromium{testing::kChromiumPeerScript};
  Json video;
};

TEST_P(ChromiumCodecs, DecodesOurVideoInTheOnlyCodecItTakes) {
  const Case& c = GetParam();
  ASSERT_TRUE(harness.invoke("native_peer_open", {{"id", "codecs"},
                                                  {"iceServers", Json::array()},
                                                  {"dataOnly", true},
                                                  {"events", CommandHarness::channel_arg(1)}}));
  auto pattern = testing::SyntheticFeed::pattern(harness, "camera-1", kWidth, kHeight, kFps);
  chromium.send({{"op", "open"}});
  if (c.offer == Offer::Ours) {
    we_offer(c.codec);
  } else {
    chromium_offers(c.codec, c.offer == Offer::SlotThenChromiums);
  }
  if (HasFatalFailure()) return;
  const std::string mime = std::string("video/") + c.codec;
  ASSERT_TRUE(inbound_until([](const Json& v) { return v.value("frames", 0) > 2 * kFps; }))
      << video;
  EXPECT_EQ(video["mimeType"], mime) << video;
  EXPECT_EQ(video["width"], kWidth) << video;
  EXPECT_EQ(video["height"], kHeight) << video;
  // Frames go on being decoded: several more seconds of them, not a first few.
  const int first = video["frames"];
  const int packets = video["packets"];
  EXPECT_TRUE(inbound_until([&](const Json& v) {
    return v.value("frames", 0) >= first + 4 * kFps && v.value("packets", 0) > packets;
  })) << video;
  EXPECT_EQ(video["mimeType"], mime) << video;
  chromium.send({{"op", "close"}});
  EXPECT_TRUE(chromium.wait_event("closed"));
}

INSTANTIATE_TEST_SUITE_P(
    Video, ChromiumCodecs,
    ::testing::Values(Case{"H264InItsAnswer", "H264", Offer::Ours},
                      Case{"Vp9InItsAnswer", "VP9", Offer::Ours},
                      Case{"H264InItsOffer", "H264", Offer::ChromiumsThenSlot},
                      Case{"Vp9InItsOffer", "VP9", Offer::ChromiumsThenSlot},
                      Case{"Vp8InItsOffer", "VP8", Offer::ChromiumsThenSlot},
                      Case{"H264InItsOfferToOurSlot", "H264", Offer::SlotThenChromiums},
                      Case{"Vp9InItsOfferToOurSlot", "VP9", Offer::SlotThenChromiums}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ruvovi::calls
