// The video room: A publishes with our offer, B subscribes with Janus's offer and our answer.
// Until our peers send media, an independent peer publishes the audio that B receives.
#include <gtest/gtest.h>

#include "support/eventually.hpp"
#include "support/janus_call.hpp"

namespace ruvovi::calls {
namespace {

using testing::JanusCall;

constexpr std::uint64_t kPublisher = 1;
constexpr std::uint64_t kSubscriber = 2;
constexpr int kRoom = 1000;  // the room that janus/janus.mjs configures

class JanusVideoRoom : public ::testing::Test, public JanusCall {
 protected:
  // The handle joined as a publisher; `feed` is its id in the room.
  void join(const std::string& handle, Json& feed) {
    ASSERT_TRUE(janus.attach(handle, "janus.plugin.videoroom").has_value());
    auto joined = janus.message(
        handle,
        {{"request", "join"}, {"ptype", "publisher"}, {"room", kRoom}, {"display", handle}});
    ASSERT_TRUE(joined.has_value()) << joined.error();
    ASSERT_EQ((*joined)["data"]["videoroom"], "joined") << *joined;
    feed = (*joined)["data"]["id"];
  }

  // A joined and publishing its chat.
  void publish(Json& feed) {
    ASSERT_TRUE(open_peer("a", true, kPublisher).has_value());
    ASSERT_TRUE(invoke("native_peer_data", {{"id", "a"}, {"operation", "open"}}).has_value());
    ASSERT_NO_FATAL_FAILURE(join("a", feed));
    auto configured = offer_to_janus("a", "a", {{"request", "publish"}});
    ASSERT_TRUE(configured.has_value()) << configured.error();
    EXPECT_EQ((*configured)["configured"], "ok") << *configured;
    ASSERT_TRUE(wait_state(kPublisher, "connection", "connected"));
    ASSERT_TRUE(wait_state(kPublisher, "dataState", "open"));
  }

  // B subscribed to the feed and connected: a data-only peer with a chat of its own open to a
  // feed that has data, else a peer for media. `streams` are those Janus offered.
  void subscribe(const Json& feed, Json& streams, bool chat = true) {
    auto opened = open_peer("b", true, kSubscriber, chat);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    if (chat) {
      ASSERT_TRUE(invoke("native_peer_data", {{"id", "b"}, {"operation", "open"}}).has_value());
    }
    ASSERT_TRUE(janus.attach("b", "janus.plugin.videoroom").has_value());
    auto subscribed = answer_janus("b", "b",
                                   {{"request", "join"},
                                    {"ptype", "subscriber"},
                                    {"room", kRoom},
                                    {"streams", Json::array({{{"feed", feed}}})}},
                                   {{"request", "start"}, {"room", kRoom}});
    ASSERT_TRUE(subscribed.has_value()) << subscribed.error();
    EXPECT_EQ((*subscribed)["started"]["started"], "ok") << *subscribed;
    streams = (*subscribed)["offered"]["streams"];
    ASSERT_TRUE(wait_state(kSubscriber, "connection", "connected"));
    if (chat) {
      ASSERT_TRUE(wait_state(kSubscriber, "dataState", "open"));
    }
  }

  // B's entry in the call diagnostics, as the page reads them.
  Json subscriber_diagnostics() {
    auto snapshot = invoke("native_calls_diagnostics", Json::object());
    if (snapshot) {
      for (const Json& peer : (*snapshot)["peers"]) {
        if (peer["id"] == "b") return peer;
      }
    }
    return nullptr;
  }
};

std::int64_t inbound_audio_packets(const Json& peer) {
  std::int64_t packets = 0;
  if (!peer.is_object()) return packets;
  for (const Json& media : peer["media"]) {
    if (media["type"] == "inbound" && media.value("kind", "") == "audio") {
      packets += media.value("packets", 0);
    }
  }
  return packets;
}

TEST_F(JanusVideoRoom, PublishesOurOfferAndAnswersJanusOfferToSubscribe) {
  Json feed;
  ASSERT_NO_FATAL_FAILURE(publish(feed));
  Json streams;
  ASSERT_NO_FATAL_FAILURE(subscribe(feed, streams));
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
  ASSERT_NO_FATAL_FAILURE(join("p", feed));
  publisher.send({{"op", "open"}});
  publisher.send({{"op", "send-media"}, {"audio", {{"frequency", 440}}}});
  ASSERT_TRUE(publisher.wait_event("sending"));
  publisher.send({{"op", "offer"}});
  auto offer = publisher.wait_event("offer");
  ASSERT_TRUE(offer);
  auto configured =
      janus.message("p", {{"request", "publish"}}, {{"type", "offer"}, {"sdp", (*offer)["sdp"]}});
  ASSERT_TRUE(configured.has_value()) << configured.error();
  publisher.send({{"op", "remote"}, {"sdp", (*configured)["jsep"]["sdp"]}});
  ASSERT_TRUE(publisher.wait_for(
      [](const Json& e) { return e["event"] == "connection" && e["state"] == "connected"; }));

  Json streams;
  ASSERT_NO_FATAL_FAILURE(subscribe(feed, streams, false));
  Json peer;
  EXPECT_TRUE(testing::eventually(
      [&] {
        peer = subscriber_diagnostics();
        return inbound_audio_packets(peer) > 0;
      },
      std::chrono::seconds(60)))
      << peer;
  // Our one transceiver receives under the mid Janus gave the feed's audio, and its track
  // event says so.
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]["type"], "audio");
  std::vector<Json> tracks;
  for (const Json& e : harness.channel_events(kSubscriber)) {
    if (e["type"] == "track") tracks.push_back(e);
  }
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0]["track"]["kind"], "audio") << tracks[0];
  EXPECT_EQ(tracks[0]["mid"], streams[0]["mid"]) << tracks[0];
  ASSERT_EQ(peer["slots"].size(), 1u) << peer;
  EXPECT_EQ(peer["slots"][0]["mid"], streams[0]["mid"]) << peer;
  EXPECT_EQ(peer["slots"][0]["direction"], "Some(RecvOnly)") << peer;
}

}  // namespace
}  // namespace ruvovi::calls
