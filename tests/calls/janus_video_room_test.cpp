// The video room: A publishes with our offer, B subscribes with Janus's offer and our answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>
#include <thread>

#include "calls/sdp/media_sections.hpp"
#include "calls/sdp/sdp_lines.hpp"
#include "support/eventually.hpp"
#include "support/janus_call.hpp"
#include "support/janus_media.hpp"
#include "support/jpeg_image.hpp"
#include "support/sink_monitor.hpp"
#include "support/synthetic_track.hpp"

namespace ruvovi::calls {
namespace {

using testing::JanusCall;

constexpr std::uint64_t kPublisher = 1;
constexpr std::uint64_t kSubscriber = 2;
constexpr int kRoom = 1000;      // the rooms that janus/janus.mjs configures
constexpr int kH264Room = 1001;  // video in H.264 only
constexpr testing::Rgb kTeal{30, 160, 200};
constexpr testing::Rgb kOrange{230, 120, 20};

// A wrtc publisher's media: a solid colour and a tone.
Json colour_and_tone(testing::Rgb colour, int frequency) {
  return {{"video", {{"width", 320}, {"height", 240}, {"color", {colour.r, colour.g, colour.b}}}},
          {"audio", {{"frequency", frequency}}}};
}

auto shows_colour(testing::Rgb colour) {
  return [colour](const testing::DecodedJpeg& jpeg) {
    return testing::near(jpeg.at(jpeg.width / 2, jpeg.height / 2), colour, 48);
  };
}

class JanusVideoRoom : public ::testing::Test, public JanusCall {
 protected:
  // The handle joined as a publisher; `feed` is its id in the room.
  void join(const std::string& handle, Json& feed) {
    ASSERT_TRUE(janus.attach(handle, "janus.plugin.videoroom").has_value());
    auto joined = janus.message(
        handle, {{"request", "join"}, {"ptype", "publisher"}, {"room", room}, {"display", handle}});
    ASSERT_TRUE(joined.has_value()) << joined.error();
    ASSERT_EQ((*joined)["data"]["videoroom"], "joined") << *joined;
    feed = (*joined)["data"]["id"];
  }

  // A joined and publishing its chat, or (`media`) its pattern and tone.
  void publish(Json& feed, bool media = false) {
    ASSERT_TRUE(open_peer("a", true, kPublisher, !media).has_value());
    if (media) {
      sent = testing::send_media(harness, "a", true);
    } else {
      ASSERT_TRUE(invoke("native_peer_data", {{"id", "a"}, {"operation", "open"}}).has_value());
    }
    ASSERT_NO_FATAL_FAILURE(join("a", feed));
    auto configured = offer_to_janus("a", "a", {{"request", "publish"}});
    ASSERT_TRUE(configured.has_value()) << configured.error();
    EXPECT_EQ((*configured)["configured"], "ok") << *configured;
    ASSERT_TRUE(wait_state(kPublisher, "connection", "connected"));
    if (!media) {
      ASSERT_TRUE(wait_state(kPublisher, "dataState", "open"));
    }
  }

  // A wrtc peer joined on `handle` and publishing `media` (its send-media command).
  void publish_from(testing::TestPeer& publisher, const std::string& handle, Json media,
                    Json& feed) {
    ASSERT_NO_FATAL_FAILURE(join(handle, feed));
    publisher.send({{"op", "open"}});
    media["op"] = "send-media";
    publisher.send(media);
    ASSERT_TRUE(publisher.wait_event("sending"));
    publisher.send({{"op", "offer"}});
    auto offer = publisher.wait_event("offer");
    ASSERT_TRUE(offer);
    auto configured = janus.message(handle, {{"request", "publish"}},
                                    {{"type", "offer"}, {"sdp", (*offer)["sdp"]}});
    ASSERT_TRUE(configured.has_value()) << configured.error();
    publisher.send({{"op", "remote"}, {"sdp", (*configured)["jsep"]["sdp"]}});
    ASSERT_TRUE(publisher.wait_for(
        [](const Json& e) { return e["event"] == "connection" && e["state"] == "connected"; },
        std::chrono::seconds(60)));
    // Janus offers the feed to subscribers once its side is up too.
    ASSERT_TRUE(janus.wait_event(handle, "webrtcup"));
  }

  // B subscribed to the feeds and connected: a data-only peer with a chat of its own open to a
  // feed that has data, else a peer for media. `streams` are those Janus offered.
  void subscribe(const std::vector<Json>& feeds, Json& streams, bool chat = true) {
    Json wanted = Json::array();
    for (const Json& feed : feeds) wanted.push_back({{"feed", feed}});
    auto opened = open_peer("b", true, kSubscriber, chat);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    if (chat) {
      ASSERT_TRUE(invoke("native_peer_data", {{"id", "b"}, {"operation", "open"}}).has_value());
    }
    ASSERT_TRUE(janus.attach("b", "janus.plugin.videoroom").has_value());
    auto subscribed = answer_janus(
        "b", "b",
        {{"request", "join"}, {"ptype", "subscriber"}, {"room", room}, {"streams", wanted}},
        {{"request", "start"}, {"room", room}});
    ASSERT_TRUE(subscribed.has_value()) << subscribed.error();
    EXPECT_EQ((*subscribed)["started"]["started"], "ok") << *subscribed;
    streams = (*subscribed)["offered"]["streams"];
    ASSERT_TRUE(wait_state(kSubscriber, "connection", "connected"));
    if (chat) {
      ASSERT_TRUE(wait_state(kSubscriber, "dataState", "open"));
    }
  }

  Json subscriber_diagnostics() { return diagnostics_of("b"); }

  // What B has received under the mid: decoded frames for video, packets for audio.
  std::int64_t received_under(const std::string& mid) {
    const Json peer = subscriber_diagnostics();
    if (!peer.is_object()) return 0;
    for (const Json& media : peer["media"]) {
      if (media["type"] != "inbound" || media.value("mid", "") != mid) continue;
      return media.value(media["kind"] == "video" ? "frames" : "packets", std::int64_t{0});
    }
    return 0;
  }

  std::vector<Json> track_events() {
    std::vector<Json> tracks;
    for (const Json& e : harness.channel_events(kSubscriber)) {
      if (e["type"] == "track") tracks.push_back(e);
    }
    return tracks;
  }

  // The audio packets B has received.
  std::int64_t inbound_audio_packets() {
    std::int64_t packets = 0;
    const Json peer = subscriber_diagnostics();
    if (!peer.is_object()) return packets;
    for (const Json& media : peer["media"]) {
      if (media["type"] == "inbound" && media.value("kind", "") == "audio") {
        packets += media.value("packets", 0);
      }
    }
    return packets;
  }

  // Looks at the track's snapshot every two seconds, for up to a minute, until it has held
  // still since the last look or (`flowing`) has changed: the pattern's block moves with every
  // frame.
  bool frames(const std::string& track, bool flowing) {
    Bytes last = testing::media_frame(harness, track);
    for (int look = 0; look < 30; ++look) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      Bytes now = testing::media_frame(harness, track);
      if ((now != last) == flowing) return true;
      last = std::move(now);
    }
    return false;
  }

  std::optional<testing::SentMedia> sent;
  int room = kRoom;
};

// The port of the section with that mid; empty when there is none.
std::string port_of(std::string_view sdp, const std::string& mid) {
  for (std::string_view section : media_sections(sdp)) {
    const std::vector<std::string_view> lines = sdp_lines(section);
    if (std::find(lines.begin(), lines.end(), "a=mid:" + mid) == lines.end()) continue;
    const std::size_t start = lines.front().find(' ') + 1;
    return std::string(lines.front().substr(start, lines.front().find(' ', start) - start));
  }
  return "";
}

TEST_F(JanusVideoRoom, PublishesOurOfferAndAnswersJanusOfferToSubscribe) {
  Json feed;
  ASSERT_NO_FATAL_FAILURE(publish(feed));
  Json streams;
  ASSERT_NO_FATAL_FAILURE(subscribe({feed}, streams));
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]["type"], "data");
  EXPECT_TRUE(janus.wait_event("a", "webrtcup"));
  EXPECT_TRUE(janus.wait_event("b", "webrtcup"));
  EXPECT_EQ(states(kPublisher, "connection"),
            (std::vector<std::string>{"connecting", "connected"}));
  EXPECT_EQ(states(kSubscriber, "dataState"), (std::vector<std::string>{"connecting", "open"}));
}

TEST_F(JanusVideoRoom, SubscriberReceivesAPublishersAudio) {
  testing::TestPeer publisher;
  Json feed;
  ASSERT_NO_FATAL_FAILURE(publish_from(publisher, "p", {{"audio", {{"frequency", 440}}}}, feed));

  Json streams;
  ASSERT_NO_FATAL_FAILURE(subscribe({feed}, streams, false));
  EXPECT_TRUE(
      testing::eventually([&] { return inbound_audio_packets() > 0; }, std::chrono::seconds(60)))
      << subscriber_diagnostics();
  const Json peer = subscriber_diagnostics();
  // Our one transceiver receives under the mid Janus gave the feed's audio, and its track
  // event says so.
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]["type"], "audio");
  const std::vector<Json> tracks = track_events();
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0]["track"]["kind"], "audio") << tracks[0];
  EXPECT_EQ(tracks[0]["mid"], streams[0]["mid"]) << tracks[0];
  ASSERT_EQ(peer["slots"].size(), 1u) << peer;
  EXPECT_EQ(peer["slots"][0]["mid"], streams[0]["mid"]) << peer;
  EXPECT_EQ(peer["slots"][0]["direction"], "Some(RecvOnly)") << peer;
}

// A publishes its pattern and tone, B subscribes: B's tracks carry the mids Janus gave them and
// show what A sends. A's video replaced by a placeholder stops at B and comes back with the
// pattern; A's audio stopped and renegotiated leaves its section inactive and B's sink quiet.
TEST_F(JanusVideoRoom, SubscriberFollowsWhatThePublisherSends) {
  Json feed;
  ASSERT_NO_FATAL_FAILURE(publish(feed, true));
  Json streams;
  ASSERT_NO_FATAL_FAILURE(subscribe({feed}, streams, false));
  auto tracks = testing::received_tracks(harness, kSubscriber);
  ASSERT_TRUE(tracks) << Json(harness.channel_events(kSubscriber));
  for (const Json& stream : streams) {
    EXPECT_EQ((*tracks)[stream["type"]]["mid"], stream["mid"]) << streams;
  }
  const std::string video = (*tracks)["video"]["track"]["id"];
  EXPECT_TRUE(testing::snapshot_becomes(harness, video, testing::shows_pattern));
  testing::SinkMonitor monitor;
  EXPECT_TRUE(testing::sink_plays(monitor, true));
  // B's statistics name each stream by the kind and mid Janus gave it.
  std::map<std::string, std::string> offered, reported;  // mid -> kind
  for (const Json& stream : streams) offered[stream["mid"]] = stream["type"];
  const Json peer = subscriber_diagnostics();
  for (const Json& media : peer["media"]) {
    if (media["type"] == "inbound") reported[media["mid"]] = media["kind"];
  }
  EXPECT_EQ(reported, offered) << peer;

  EXPECT_TRUE(frames(video, true));
  ASSERT_EQ(invoke("native_peer_replace", {{"id", "a"}, {"slot", "camera"}, {"trackId", nullptr}}),
            Json(nullptr));
  EXPECT_TRUE(frames(video, false));
  ASSERT_EQ(
      invoke("native_peer_replace", {{"id", "a"}, {"slot", "camera"}, {"trackId", "a-camera"}}),
      Json(nullptr));
  EXPECT_TRUE(frames(video, true));
  EXPECT_TRUE(testing::snapshot_becomes(harness, video, testing::shows_pattern));

  auto mids = invoke("native_peer_mids", {{"id", "a"}});
  ASSERT_TRUE(mids.has_value()) << mids.error();
  ASSERT_TRUE(invoke("native_peer_stop_slots", {{"id", "a"}, {"slots", {"mic"}}}).has_value());
  auto configured = offer_to_janus("a", "a", {{"request", "configure"}});
  ASSERT_TRUE(configured.has_value()) << configured.error();
  EXPECT_EQ((*configured)["configured"], "ok") << *configured;
  // The stopped section is rejected: Janus rejects it too and the room's audio ends.
  EXPECT_EQ(port_of(janus_answer, (*mids)["mic"]), "0") << janus_answer;
  EXPECT_TRUE(testing::sink_plays(monitor, false));
}

// A publishes its pattern into a room that takes video in H.264 only; B, subscribing once A has
// sent for a while, decodes it frame after frame.
TEST_F(JanusVideoRoom, RoomInH264TakesOurVideo) {
  room = kH264Room;
  Json feed;
  ASSERT_NO_FATAL_FAILURE(publish(feed, true));
  for (std::string_view section : media_sections(janus_answer)) {
    if (!section.starts_with("m=video")) continue;
    for (std::string_view line : sdp_lines(section)) {
      if (line.starts_with("a=rtpmap:")) {
        EXPECT_NE(line.find(" H264/"), line.npos) << line;
      }
    }
  }
  const auto outbound_video = [&] {
    const Json peer = diagnostics_of("a");
    if (peer.is_object()) {
      for (const Json& media : peer["media"]) {
        if (media["type"] == "outbound" && media.value("kind", "") == "video") return media;
      }
    }
    return Json::object();
  };
  // B comes late: A's H.264 encoder has been at work for seconds. (Its VP8 one, which
  // encoded until the answer came, counts in the frames too.)
  ASSERT_TRUE(testing::eventually([&] { return outbound_video()["encoder"] == "OpenH264"; },
                                  std::chrono::seconds(60)))
      << outbound_video();
  const int swapped_at = outbound_video().value("frames", 0);
  ASSERT_TRUE(
      testing::eventually([&] { return outbound_video().value("frames", 0) > swapped_at + 45; },
                          std::chrono::seconds(60)))
      << outbound_video();
  Json streams;
  ASSERT_NO_FATAL_FAILURE(subscribe({feed}, streams, false));
  auto tracks = testing::received_tracks(harness, kSubscriber);
  ASSERT_TRUE(tracks) << Json(harness.channel_events(kSubscriber));
  const std::string video = (*tracks)["video"]["track"]["id"];
  EXPECT_TRUE(testing::snapshot_becomes(harness, video, testing::shows_pattern));
  EXPECT_TRUE(frames(video, true));
  EXPECT_TRUE(frames(video, true));
}

// One participant leaves and another joins while a third stays. Janus sends no offer when
// the first leaves; the offer that subscribes B to the newcomer puts its streams in the
// sections the leaver had, with the same directions and stream ids. So, as in a browser, B's
// answer announces no new track: the tracks of those mids carry the newcomer's picture and
// sound, on and on.
TEST_F(JanusVideoRoom, SubscriberFollowsWhenOneParticipantLeavesAndAnotherJoins) {
  testing::TestPeer staying, leaving, joining;
  Json staying_feed, leaving_feed, joining_feed;
  ASSERT_NO_FATAL_FAILURE(
      publish_from(staying, "p0", {{"audio", {{"frequency", 330}}}}, staying_feed));
  ASSERT_NO_FATAL_FAILURE(publish_from(leaving, "p1", colour_and_tone(kTeal, 440), leaving_feed));
  Json streams;
  ASSERT_NO_FATAL_FAILURE(subscribe({staying_feed, leaving_feed}, streams, false));
  std::map<std::string, Json> tracks;  // mid -> its track
  ASSERT_TRUE(testing::eventually(
      [&] {
        for (const Json& e : track_events()) tracks[e["mid"]] = e["track"];
        return tracks.size() == 3;
      },
      std::chrono::seconds(60)))
      << Json(track_events());
  std::string leavers_video;
  for (const Json& stream : streams) {
    if (stream["feed_id"] == leaving_feed && stream["type"] == "video")
      leavers_video = stream["mid"];
  }
  ASSERT_TRUE(tracks.contains(leavers_video)) << streams;
  EXPECT_TRUE(testing::snapshot_becomes(harness, tracks[leavers_video]["id"], shows_colour(kTeal)));

  auto left = janus.message("p1", {{"request", "leave"}});
  ASSERT_TRUE(left.has_value()) << left.error();
  leaving.send({{"op", "close"}});
  ASSERT_TRUE(janus.wait_event("p1", "hangup"));

  ASSERT_NO_FATAL_FAILURE(publish_from(joining, "p2", colour_and_tone(kOrange, 660), joining_feed));
  auto with = janus.message(
      "b", {{"request", "subscribe"}, {"streams", Json::array({{{"feed", joining_feed}}})}});
  ASSERT_TRUE(with.has_value()) << with.error();
  auto answered = answer_offer("b", "b", *with, {{"request", "start"}});
  ASSERT_TRUE(answered.has_value()) << answered.error() << "\n" << (*with)["jsep"]["sdp"];
  EXPECT_EQ((*answered)["started"], "ok") << *answered;
  // Janus 1.1.2 passes no key frame request on to a newcomer in a reused section, neither its
  // own nor B's; the picture would change only if the newcomer's next key frame came after
  // the switch. The newcomer's handle asks for one.
  auto keyframe = janus.message("p2", {{"request", "configure"}, {"keyframe", true}});
  ASSERT_TRUE(keyframe.has_value()) << keyframe.error();

  // The newcomer's streams, by kind, with the mids Janus gave them: the leaver's.
  std::map<std::string, std::string> mids;
  for (const Json& stream : (*with)["data"]["streams"]) {
    if (stream["feed_id"] == joining_feed && stream["active"] == true) {
      mids[stream["type"]] = stream["mid"];
    }
  }
  ASSERT_EQ(mids.size(), 2u) << (*with)["data"];
  EXPECT_EQ(mids["video"], leavers_video) << (*with)["data"];
  EXPECT_TRUE(
      testing::snapshot_becomes(harness, tracks[mids["video"]]["id"], shows_colour(kOrange)))
      << subscriber_diagnostics();
  EXPECT_EQ(track_events().size(), tracks.size()) << Json(track_events());
  // And it goes on: frames decoded and packets received, rising over several looks.
  for (int look = 0; look < 3; ++look) {
    for (const auto& [kind, mid] : mids) {
      const std::int64_t before = received_under(mid);
      EXPECT_TRUE(testing::eventually([&] { return received_under(mid) > before + 20; },
                                      std::chrono::seconds(30)))
          << kind << " " << look << " " << subscriber_diagnostics();
    }
  }
}

}  // namespace
}  // namespace ruvovi::calls
