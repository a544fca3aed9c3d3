// Chromium's fake camera received here: its picture decoded into snapshots, with video as it
// offers it and limited to H.264 or VP9; a second offer, and the call's end. Inside the test's
// own network namespace.
#include <gtest/gtest.h>

#include <thread>

#include "calls/sdp/sdp_lines.hpp"
#include "support/command_harness.hpp"
#include "support/eventually.hpp"
#include "support/jpeg_image.hpp"
#include "support/native_sdp.hpp"
#include "support/synthetic_track.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using testing::TestPeer;

struct Case {
  const char* name;
  // When empty, no "videoCodec" is sent and chromium keeps its own order of preference; `sent_as`
  // then tells which codec that comes to.
  std::optional<std::string> video_codec;  // setCodecPreferences
  std::string sent_as;                     // the mimeType chromium's stats give
  // Either command gets the same {"id": "cam"} argument and has to leave the received tracks in
  // the same ended state.
  const char* end;                         // the command that ends the call
};

class ChromiumMedia : public ::testing::TestWithParam<Case> {
 protected:
  Result<Json> sdp(const std::string& operation, Json description = nullptr) {
    return testing::native_sdp(harness, "cam", operation, std::move(description));
  }

  // Counts over the whole life of the channel, so the total after a second offer still includes
  // the tracks of the first.
  std::size_t track_events() {
    return std::ranges::count_if(harness.channel_events(1),
                                 [](const Json& e) { return e["type"] == "track"; });
  }

  CommandHarness harness;
  TestPeer chromium{testing::kChromiumPeerScript};
};

TEST_P(ChromiumMedia, ItsCameraIsReceivedUntilTheCallEnds) {
  const Case& c = GetParam();
  ASSERT_TRUE(harness.invoke(
      "native_peer_open",
      {{"id", "cam"}, {"iceServers", Json::array()}, {"events", CommandHarness::channel_arg(1)}}));
  chromium.send({{"op", "open"}});
  Json offer_op = {{"op", "offer"}, {"media", {"audio", "video"}}};
  if (c.video_codec) offer_op["videoCodec"] = *c.video_codec;
  chromium.send(offer_op);
  auto offer = chromium.wait_event("offer");
  ASSERT_TRUE(offer);
  // Stays null if no video track was offered, which the is_object() check catches. Its id and size
  // are what the snapshots are matched against later.
  Json video;
  for (const Json& track : (*offer)["tracks"]) {
    if (track["kind"] == "video") video = track;
  }
  ASSERT_TRUE(video.is_object()) << offer->dump();
  ASSERT_TRUE(sdp("remote", {{"type", "offer"}, {"sdp", (*offer)["sdp"]}}));
  auto answer = sdp("answer");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  chromium.send({{"op", "remote"}, {"sdp", (*answer)["sdp"]}});
  ASSERT_TRUE(chromium.wait_event("remote-set"));
  ASSERT_TRUE(harness.wait_channel(
      1, [](const Json& e) { return e["type"] == "connection" && e["state"] == "connected"; }));

  // A received track is known here by the peer's id, a colon and chromium's track id, as in
  // "cam:abc".
  const std::string id = "cam:" + video["id"].get<std::string>();
  Bytes first;
  ASSERT_TRUE(testing::eventually(
      [&] {
        // Assigned on each try, so after success `first` holds the snapshot that had the full
        // size, and the later picture is compared with that one. A snapshot that doesn't decode
        // counts as not yet.
        first = testing::media_frame(harness, id);
        auto jpeg = testing::decode_jpeg(first);
        return jpeg && jpeg->width == video["width"] && jpeg->height == video["height"];
      },
      30s))
      << video.dump();
  // The fake camera animates: a later snapshot shows another picture.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(testing::eventually([&] { return testing::media_frame(harness, id) != first; }));

  chromium.send({{"op", "stats"}});
  auto stats = chromium.wait_event("stats");
  ASSERT_TRUE(stats);
  // A list, so that no outbound video and two of them both fail the comparison. An entry without a
  // mimeType adds "", which is a mismatch and not an exception.
  std::vector<std::string> sent_video;
  for (const Json& rtp : (*stats)["summary"]["outbound"]) {
    if (rtp["kind"] == "video") sent_video.push_back(rtp.value("mimeType", ""));
  }
  EXPECT_EQ(sent_video, std::vector<std::string>{c.sent_as}) << stats->dump();

  // Offering again announces nothing new.
  chromium.send({{"op", "offer"}});
  auto again = chromium.wait_event("offer");
  ASSERT_TRUE(again);
  ASSERT_TRUE(sdp("remote", {{"type", "offer"}, {"sdp", (*again)["sdp"]}}));
  auto second = sdp("answer");
  ASSERT_TRUE(second.has_value()) << second.error();
  chromium.send({{"op", "remote"}, {"sdp", (*second)["sdp"]}});
  ASSERT_TRUE(chromium.wait_event("remote-set"));
  // One for audio and one for video, both from the first offer.
  EXPECT_EQ(track_events(), 2u);

  // The end leaves the received ids ended, with no event of any kind after it.
  std::weak_ptr<std::atomic<bool>> flag;
  {
    // The lock covers just the lookup in the shared map and is released before the ending command
    // runs. The flag is kept as a weak pointer, so the test doesn't prolong its life and expired()
    // can turn true once its last owner lets go.
    std::lock_guard lock(harness.calls->tracks_mutex);
    flag = harness.calls->tracks.at(id)->ended_flag;
  }
  // Taken before the ending command, so a message sent by the command itself counts too. It is
  // compared only after chromium has closed, which gives late ones time to show.
  const std::size_t before = harness.messages_sent();
  ASSERT_EQ(harness.invoke(c.end, {{"id", "cam"}}), Json(nullptr));
  EXPECT_TRUE(testing::eventually([&] { return flag.expired(); }));  // its watcher is done
  // An ended id is refused with its own error code, and the call doesn't succeed quietly.
  EXPECT_EQ(harness.invoke("native_media_enabled", {{"id", id}, {"enabled", false}}).error(),
            "media-track-ended");
  chromium.send({{"op", "close"}});
  ASSERT_TRUE(chromium.wait_event("closed"));
  EXPECT_EQ(harness.messages_sent(), before);
  EXPECT_TRUE(harness.shell.events_named("native-media-ended").empty());
}

// Each row is a whole call of its own. VP8 and VP9 end by closing the peer, H264 by the reset, so
// both ways out are covered.
INSTANTIATE_TEST_SUITE_P(
    Video, ChromiumMedia,
    ::testing::Values(Case{"AsOffered", std::nullopt, "video/VP8", "native_peer_close"},
                      Case{"OnlyH264", "H264", "video/H264", "native_calls_reset"},
                      Case{"OnlyVp9", "VP9", "video/VP9", "native_peer_close"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ruvovi::calls
