// Many calls whose answer lists VP9 before VP8: each time our sender puts a VP9 encoder in place
// of the VP8 one it started with, the peer decodes what it sends, and the call is closed or its
// peer killed mid-call. What the process holds (read from /proc/self once the calls have ended)
// is back where it started.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <optional>

#include "calls/native_peer.hpp"
#include "calls/sdp/media_sections.hpp"
#include "calls/sdp/rtpmap.hpp"
#include "calls/sdp/sdp_lines.hpp"
#include "support/eventually.hpp"
#include "support/held_by_process.hpp"
#include "support/peer_reports.hpp"
#include "support/slot_call.hpp"
#include "support/synthetic_media.hpp"

namespace ruvovi::calls {
namespace {

using testing::CommandHarness;
using testing::TestPeer;

constexpr const char* kSwapId = "swap";
constexpr int kSwapRounds = 24;
const testing::HeldMargins kSwapMargins;

// The answer with the video section's VP9 payload type moved to the front of its m= line.
std::string vp9_first(std::string sdp) {
  for (std::string_view section : media_sections(sdp)) {
    if (!section.starts_with("m=video")) continue;
    std::optional<int> vp9;
    for (std::string_view line : sdp_lines(section)) {
      const auto map = rtpmap_of(line);
      if (map && map->encoding == "VP9" && !vp9) vp9 = map->payload_type;
    }
    if (!vp9) break;
    const std::size_t start = static_cast<std::size_t>(section.data() - sdp.data());
    const std::string media_line(sdp_lines(section).front());
    const std::size_t formats = media_line.find("SAVPF ") + 6;
    std::string list = " " + media_line.substr(formats) + " ";
    const std::string own = " " + std::to_string(*vp9) + " ";
    list.erase(list.find(own), own.size() - 1);
    const std::string reordered =
        media_line.substr(0, formats) + std::to_string(*vp9) + list.substr(0, list.size() - 1);
    sdp.replace(start, media_line.size(), reordered);
    break;
  }
  return sdp;
}

// Our outbound video's codec, by the mime type the statistics name.
std::string sent_video_mime(CommandHarness& harness) {
  auto snapshot = harness.invoke("native_calls_diagnostics", Json::object());
  if (!snapshot) return "";
  for (const Json& peer : (*snapshot)["peers"]) {
    std::map<std::string, std::string> mimes;
    for (const Json& media : peer["media"]) {
      if (media["type"] == "codec") mimes[media.value("id", "")] = media.value("mimeType", "");
    }
    for (const Json& media : peer["media"]) {
      if (media["type"] == "outbound" && media.value("kind", "") == "video") {
        return mimes[media.value("codecId", "")];
      }
    }
  }
  return "";
}

class CodecSwapCycles : public ::testing::Test {
 protected:
  void round(bool kill_peer) {
    testing::SlotCall call(harness, *peer, kSwapId);
    const std::weak_ptr<NativePeer> native = harness.calls->peers.at(kSwapId);
    ASSERT_TRUE(call.slots({{{"slot", "camera"}, {"kind", "video"}, {"trackId", "camera-1"}}}));
    ASSERT_TRUE(testing::negotiate_offer(harness, *peer, kSwapId, vp9_first));
    ASSERT_TRUE(testing::peer_receives(*peer, "video", testing::flowing))
        << harness.invoke("native_calls_diagnostics", Json::object()).value_or(Json()).dump()
        << "\n"
        << Json(testing::received_tracks(*peer)).dump();
    EXPECT_TRUE(testing::eventually([&] { return sent_video_mime(harness) == "video/VP9"; }))
        << sent_video_mime(harness);
    if (kill_peer) peer->signal(SIGKILL);
    ASSERT_TRUE(harness.invoke("native_peer_close", {{"id", kSwapId}}));
    if (kill_peer) {
      peer.emplace();
    } else {
      peer->send({{"op", "close"}});
      ASSERT_TRUE(peer->wait_event("closed"));
    }
    ASSERT_TRUE(testing::eventually([&] { return native.expired(); }))
        << "the call outlived its closing";
  }

  CommandHarness harness;
  std::optional<TestPeer> peer{std::in_place};
  std::unique_ptr<testing::SyntheticFeed> camera =
      testing::SyntheticFeed::pattern(harness, "camera-1");
};

TEST_F(CodecSwapCycles, ManySwappedEncodersLeaveNothingBehind) {
  // A few first, so what lives for the process (encoders' libraries, thread pools) exists.
  for (int i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(round(i % 2 == 1));
  const testing::HeldByProcess start;
  for (int i = 0; i < kSwapRounds; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(round(i % 2 == 1));
  }
  const testing::HeldByProcess now = testing::settled_held(start, kSwapMargins);
  std::cout << "started with " << testing::describe(start) << "; ended with "
            << testing::describe(now) << "\n";
  EXPECT_TRUE(testing::held_within(now, start, kSwapMargins));
}

}  // namespace
}  // namespace ruvovi::calls
