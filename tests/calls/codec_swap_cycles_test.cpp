// Many calls whose answer lists VP9 before VP8: each time our sender puts a VP9 encoder in place
// of the VP8 one it started with, the peer decodes what it sends, and the call is closed or its
// peer killed mid-call. What the process holds (read from /proc/self once the calls have ended)
// is back where it started.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <optional>
#include <thread>

#include "calls/native_peer.hpp"
#include "calls/sdp/media_sections.hpp"
#include "calls/sdp/rtpmap.hpp"
#include "calls/sdp/sdp_lines.hpp"
#include "engine/support/proc_files.hpp"
#include "support/eventually.hpp"
#include "support/heap_in_use.hpp"
#include "support/peer_reports.hpp"
#include "support/slot_call.hpp"
#include "support/synthetic_media.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using testing::TestPeer;

constexpr const char* kId = "swap";
constexpr int kRounds = 24;
constexpr std::size_t kDescriptorMargin = 8;
constexpr std::size_t kThreadMargin = 4;
constexpr std::uint64_t kHeapMarginKib = 2 * 1024;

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

bool flowing(const Json& track) { return track["count"].get<int>() > 3 && track["agoMs"] < 500; }

struct Held {
  testing::ProcessUsage usage = testing::read_process_usage();
  std::uint64_t heap_kib = testing::heap_in_use_kib();
};

bool within_margin(const Held& now, const Held& start) {
  return now.usage.descriptors <= start.usage.descriptors + kDescriptorMargin &&
         now.usage.threads <= start.usage.threads + kThreadMargin &&
         now.heap_kib <= start.heap_kib + kHeapMarginKib;
}

class CodecSwapCycles : public ::testing::Test {
 protected:
  void round(bool kill_peer) {
    testing::SlotCall call(harness, *peer, kId);
    const std::weak_ptr<NativePeer> native = harness.calls->peers.at(kId);
    ASSERT_TRUE(call.slots({{{"slot", "camera"}, {"kind", "video"}, {"trackId", "camera-1"}}}));
    ASSERT_TRUE(testing::negotiate_offer(harness, *peer, kId, vp9_first));
    ASSERT_TRUE(testing::peer_receives(*peer, "video", flowing))
        << harness.invoke("native_calls_diagnostics", Json::object()).value_or(Json()).dump()
        << "\n"
        << Json(testing::received_tracks(*peer)).dump();
    EXPECT_TRUE(testing::eventually([&] { return sent_video_mime(harness) == "video/VP9"; }))
        << sent_video_mime(harness);
    if (kill_peer) peer->signal(SIGKILL);
    ASSERT_TRUE(harness.invoke("native_peer_close", {{"id", kId}}));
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
  const Held start;
  for (int i = 0; i < kRounds; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(round(i % 2 == 1));
  }
  Held now;
  for (int i = 0; i < 50 && !within_margin(now, start); ++i) {
    std::this_thread::sleep_for(100ms);  // what the last call's threads free on their way out
    now = Held();
  }
  std::cout << "started with " << testing::describe(start.usage) << ", " << start.heap_kib
            << " KiB of heap; ended with " << testing::describe(now.usage) << ", " << now.heap_kib
            << " KiB of heap\n";
  EXPECT_TRUE(within_margin(now, start));
}

}  // namespace
}  // namespace ruvovi::calls
