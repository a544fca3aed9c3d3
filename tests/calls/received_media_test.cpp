// Media a remote peer sends us: its "track" events, the snapshots of its video, its audio
// played into the test namespace's null sink, and how the tracks end with the peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <span>
#include <thread>

#include "calls/native_calls.hpp"
#include "calls/sdp/sdp_lines.hpp"
#include "engine/support/proc_files.hpp"
#include "support/command_harness.hpp"
#include "support/eventually.hpp"
#include "support/jpeg_image.hpp"
#include "support/sink_monitor.hpp"
#include "support/synthetic_track.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using testing::eventually;
using testing::near;
using testing::Rgb;
using testing::SinkMonitor;
using testing::TestPeer;

constexpr Rgb kTeal{30, 160, 200};
constexpr int kWidth = 320;
constexpr int kHeight = 240;

auto event_of_type(const std::string& type, const std::string& state = "") {
  return [type, state](const Json& e) {
    return e["type"] == type && (state.empty() || e.value("state", "") == state);
  };
}

// The a=mid: of each audio or video section, by kind.
std::map<std::string, std::string> media_mids(const std::string& sdp) {
  std::map<std::string, std::string> mids;
  std::string kind;
  for (std::string_view line : sdp_lines(sdp)) {
    if (line.starts_with("m=")) kind = std::string(line.substr(2, line.find(' ') - 2));
    if (line.starts_with("a=mid:") && (kind == "audio" || kind == "video")) {
      mids[kind] = std::string(line.substr(6));
    }
  }
  return mids;
}

// The direction attribute of each audio or video section, in order.
std::vector<std::string> received_directions(const std::string& sdp) {
  std::vector<std::string> directions;
  bool media = false;
  for (std::string_view line : sdp_lines(sdp)) {
    if (line.starts_with("m=")) media = line.starts_with("m=audio") || line.starts_with("m=video");
    for (const char* d : {"sendrecv", "sendonly", "recvonly", "inactive"}) {
      if (media && line == std::string("a=") + d) directions.emplace_back(d);
    }
  }
  return directions;
}

// Encoding names in the rtpmap lines, lower-case.
std::vector<std::string> encodings(const std::string& sdp) {
  std::vector<std::string> names;
  for (std::string_view line : sdp_lines(sdp)) {
    if (!line.starts_with("a=rtpmap:")) continue;
    std::string name(line.substr(line.find(' ') + 1));
    name = name.substr(0, name.find('/'));
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    names.push_back(name);
  }
  return names;
}

class ReceivedMedia : public ::testing::Test {
 protected:
  Result<Json> invoke(const std::string& name, Json args) {
    return harness.invoke(name, std::move(args));
  }

  // As sent, in their member order.
  std::vector<std::string> track_events() {
    std::vector<std::string> tracks;
    for (const std::string& text : harness.channel_payloads(channel)) {
      if (Json::parse(text)["type"] == "track") tracks.push_back(text);
    }
    return tracks;
  }

  // The frames decoded from their video, as the call's diagnostics count them.
  std::uint64_t decoded_frames() {
    const auto shown = invoke("native_calls_diagnostics", Json::object());
    if (!shown) return 0;
    for (const Json& media : (*shown)["peers"][0]["media"]) {
      if (media["type"] == "inbound" && media["kind"] == "video" && media.contains("frames")) {
        return media["frames"].get<std::uint64_t>();
      }
    }
    return 0;
  }

  std::string offer_from_peer() {
    peer.send({{"op", "offer"}});
    auto offer = peer.wait_event("offer");
    if (!offer) throw std::runtime_error("no offer from the peer");
    return (*offer)["sdp"];
  }

  Result<Json> apply_offer(const std::string& sdp) {
    return invoke("native_peer_sdp", {{"id", "peer"},
                                      {"operation", "remote"},
                                      {"sdp", {{"type", "offer"}, {"sdp", sdp}}},
                                      {"gather", false}});
  }

  std::string answer_back() {
    auto answer =
        invoke("native_peer_sdp", {{"id", "peer"}, {"operation", "answer"}, {"gather", true}});
    if (!answer) throw std::runtime_error(answer.error());
    peer.send({{"op", "remote"}, {"sdp", (*answer)["sdp"]}});
    if (!peer.wait_event("remote-set")) throw std::runtime_error("the peer kept our answer");
    return (*answer)["sdp"];
  }

  // The peer sends a colour and a tone in its offer; we apply it and answer with candidates.
  void call_with_their_media() {
    ASSERT_EQ(invoke("native_peer_open", {{"id", "peer"},
                                          {"iceServers", Json::array()},
                                          {"events", CommandHarness::channel_arg(channel)}}),
              Json(nullptr));
    peer.send({{"op", "open"}});
    peer.send({{"op", "send-media"},
               {"video",
                {{"width", kWidth}, {"height", kHeight}, {"color", {kTeal.r, kTeal.g, kTeal.b}}}},
               {"audio", {{"frequency", 440}}}});
    auto sending = peer.wait_event("sending");
    ASSERT_TRUE(sending);
    sent = *sending;
    const std::string offer = offer_from_peer();
    const std::size_t announced = track_events().size();
    ASSERT_EQ(apply_offer(offer), Json(nullptr));
    // Announced while the offer was applied, before any answer exists.
    const std::map<std::string, std::string> mids = media_mids(offer);
    const std::vector<std::string> tracks = track_events();
    ASSERT_EQ(tracks.size(), announced + 2);
    for (const std::string& event : std::span(tracks).subspan(announced)) {
      const std::string kind = Json::parse(event)["track"]["kind"];
      EXPECT_EQ(event, OrderedJson::object({{"type", "track"},
                                            {"track",
                                             {{"id", "peer:" + sent[kind].get<std::string>()},
                                              {"kind", kind},
                                              {"width", nullptr},
                                              {"height", nullptr}}},
                                            {"mid", mids.at(kind)}})
                           .dump());
    }
    const std::string answer = answer_back();
    for (const std::string& name : encodings(answer)) {
      EXPECT_TRUE(name == "vp8" || name == "vp9" || name == "h264" || name == "opus" ||
                  name == "rtx")
          << name;
    }
    ASSERT_TRUE(harness.wait_channel(channel, event_of_type("connection", "connected")));
  }

  std::string video_id() { return "peer:" + sent["video"].get<std::string>(); }
  std::string audio_id() { return "peer:" + sent["audio"].get<std::string>(); }

  bool snapshot_becomes(const std::function<bool(const testing::DecodedJpeg&)>& wanted) {
    return eventually(
        [&] {
          auto jpeg = testing::decode_jpeg(testing::media_frame(harness, video_id()));
          return jpeg && wanted(*jpeg);
        },
        30s);
  }

  std::size_t ended_events() {
    std::lock_guard lock(harness.shell.mutex);
    return std::ranges::count_if(harness.shell.events, [](const testing::EmittedEvent& e) {
      return e.event == "native-media-ended";
    });
  }

  std::weak_ptr<std::atomic<bool>> flag_of(const std::string& id) {
    std::lock_guard lock(harness.calls->tracks_mutex);
    return harness.calls->tracks.at(id)->ended_flag;
  }

  CommandHarness harness;
  TestPeer peer;
  std::uint64_t channel = 11;
  Json sent;
};

bool is_frame(const testing::DecodedJpeg& jpeg) {
  return jpeg.width == kWidth && jpeg.height == kHeight && near(jpeg.centre(), kTeal);
}
bool is_black(const testing::DecodedJpeg& jpeg) { return near(jpeg.centre(), {0, 0, 0}, 6); }

TEST_F(ReceivedMedia, TheirVideoAndToneFollowTheEnabledState) {
  call_with_their_media();
  ASSERT_TRUE(snapshot_becomes(is_frame));
  SinkMonitor monitor;
  ASSERT_TRUE(testing::sink_plays(monitor, true));
  // What played shows in the call's diagnostics, at the decoder's rate.
  const auto shown = invoke("native_calls_diagnostics", Json::object());
  ASSERT_TRUE(shown.has_value()) << shown.error();
  const Json& media = (*shown)["peers"][0]["media"];
  auto playout = std::ranges::find(media, Json("playout"), [](const Json& m) { return m["type"]; });
  ASSERT_NE(playout, media.end()) << media.dump();
  EXPECT_GT((*playout)["samples"].get<double>(), 0) << playout->dump();
  EXPECT_DOUBLE_EQ((*playout)["samplesDuration"].get<double>() * 48000,
                   (*playout)["samples"].get<double>())
      << playout->dump();

  ASSERT_EQ(invoke("native_media_enabled", {{"id", audio_id()}, {"enabled", false}}),
            Json(nullptr));
  ASSERT_EQ(invoke("native_media_enabled", {{"id", video_id()}, {"enabled", false}}),
            Json(nullptr));
  EXPECT_TRUE(testing::sink_plays(monitor, false));
  EXPECT_TRUE(snapshot_becomes(is_black));
  ASSERT_EQ(invoke("native_media_enabled", {{"id", audio_id()}, {"enabled", true}}), Json(nullptr));
  ASSERT_EQ(invoke("native_media_enabled", {{"id", video_id()}, {"enabled", true}}), Json(nullptr));
  EXPECT_TRUE(testing::sink_plays(monitor, true));
  EXPECT_TRUE(snapshot_becomes(is_frame));
}

// As a browser pausing its camera by direction, or a forwarding unit reusing a section for
// another participant: both sections go inactive, then send again on the same mids. Each answer
// is made and taken, the tracks are announced again, their media flows again, and the call
// negotiates on.
TEST_F(ReceivedMedia, PausedSectionsThatResumeAreAnsweredAndAnnouncedAgain) {
  call_with_their_media();
  ASSERT_TRUE(snapshot_becomes(is_frame));
  SinkMonitor monitor;
  ASSERT_TRUE(testing::sink_plays(monitor, true));
  for (const char* direction : {"inactive", "sendrecv", "inactive", "sendrecv"}) {
    SCOPED_TRACE(direction);
    peer.send({{"op", "set-direction"}, {"direction", direction}});
    ASSERT_TRUE(peer.wait_event("direction-set"));
    const std::size_t announced = track_events().size();
    ASSERT_EQ(apply_offer(offer_from_peer()), Json(nullptr));
    const std::vector<std::string> tracks = track_events();
    if (direction == std::string("inactive")) {
      EXPECT_EQ(tracks.size(), announced);
    } else {
      // The same tracks, announced again with their mids.
      ASSERT_EQ(tracks.size(), announced + 2);
      std::set<std::string> again;
      for (const std::string& event : std::span(tracks).subspan(announced)) {
        again.insert(Json::parse(event)["track"]["id"]);
      }
      EXPECT_EQ(again, (std::set<std::string>{video_id(), audio_id()}));
    }
    std::string answer;
    ASSERT_NO_THROW(answer = answer_back());
    const std::string expected = direction == std::string("inactive") ? "inactive" : "recvonly";
    EXPECT_EQ(received_directions(answer), (std::vector<std::string>{expected, expected}));
    if (direction == std::string("inactive")) {
      EXPECT_TRUE(testing::sink_plays(monitor, false));
      continue;
    }
    // Media flows again, and goes on flowing: frames decoded and the tone heard, twice over.
    for (int check = 0; check < 2; ++check) {
      const std::uint64_t frames = decoded_frames();
      EXPECT_TRUE(eventually([&] { return decoded_frames() > frames + 20; }, 30s)) << check;
      EXPECT_TRUE(testing::sink_plays(monitor, true)) << check;
    }
  }
}

TEST_F(ReceivedMedia, AnOfferAgainAnnouncesNothingNew) {
  call_with_their_media();
  ASSERT_EQ(apply_offer(offer_from_peer()), Json(nullptr));
  answer_back();
  EXPECT_EQ(track_events().size(), 2u);
  ASSERT_TRUE(snapshot_becomes(is_frame));
  EXPECT_EQ(track_events().size(), 2u);
}

// Closing the peer, or resetting, ends its received tracks without "native-media-ended" and
// without any further event on its channel.
TEST_F(ReceivedMedia, TracksEndWithThePeer) {
  for (const char* end : {"native_peer_close", "native_calls_reset"}) {
    SCOPED_TRACE(end);
    ++channel;
    call_with_their_media();
    ASSERT_TRUE(snapshot_becomes(is_frame));
    const auto flags = std::array{flag_of(video_id()), flag_of(audio_id())};
    const std::size_t before = harness.channel_events(channel).size();
    ASSERT_EQ(invoke(end, {{"id", "peer"}}), Json(nullptr));
    for (const std::string& id : {video_id(), audio_id()}) {
      EXPECT_EQ(invoke("native_media_enabled", {{"id", id}, {"enabled", true}}).error(),
                "media-track-ended");
    }
    for (const auto& flag : flags) EXPECT_TRUE(eventually([&] { return flag.expired(); }));
    // The peer leaving would have been reported, had any callback stayed.
    peer.send({{"op", "close"}});
    ASSERT_TRUE(peer.wait_event("closed"));
    EXPECT_EQ(harness.channel_events(channel).size(), before);
    EXPECT_EQ(ended_events(), 0u);
    {
      std::lock_guard lock(harness.calls->tracks_mutex);
      EXPECT_TRUE(harness.calls->tracks.empty());
    }
  }
}

// The remote process dies mid-call: what it sent stays readable until we close.
TEST_F(ReceivedMedia, APeerThatVanishesLeavesItsTracksUntilClose) {
  call_with_their_media();
  ASSERT_TRUE(snapshot_becomes(is_frame));
  peer.signal(SIGKILL);
  auto jpeg = testing::decode_jpeg(testing::media_frame(harness, video_id()));
  ASSERT_TRUE(jpeg);
  EXPECT_TRUE(is_frame(*jpeg));
  ASSERT_EQ(invoke("native_peer_close", {{"id", "peer"}}), Json(nullptr));
  EXPECT_EQ(invoke("native_media_enabled", {{"id", video_id()}, {"enabled", false}}).error(),
            "media-track-ended");
  EXPECT_EQ(ended_events(), 0u);
}

// Many receiving calls in one process: descriptors, threads and memory come back.
TEST_F(ReceivedMedia, ManyReceivingCallsLeaveNothingBehind) {
  auto one_call = [&] {
    ++channel;
    call_with_their_media();
    ASSERT_TRUE(snapshot_becomes(is_frame));
    ASSERT_EQ(invoke("native_peer_close", {{"id", "peer"}}), Json(nullptr));
    peer.send({{"op", "stop-media"}});
    ASSERT_TRUE(peer.wait_event("media-stopped"));
    peer.send({{"op", "close"}});
    ASSERT_TRUE(peer.wait_event("closed"));
  };
  for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(one_call());
  const auto start = testing::read_process_usage();
  for (int i = 0; i < 30; ++i) ASSERT_NO_FATAL_FAILURE(one_call());
  auto within = [&](const testing::ProcessUsage& now) {
    return now.descriptors <= start.descriptors + 8 && now.threads <= start.threads + 4 &&
           now.resident_kib <= start.resident_kib + 48 * 1024;
  };
  // Threads and sockets of the last call wind down.
  testing::ProcessUsage now = testing::read_process_usage();
  EXPECT_TRUE(eventually([&] { return within(now = testing::read_process_usage()); }, 10s))
      << "started with " << describe(start) << ", ended with " << describe(now);
  std::lock_guard lock(harness.calls->tracks_mutex);
  EXPECT_TRUE(harness.calls->tracks.empty());
}

}  // namespace
}  // namespace ruvovi::calls
