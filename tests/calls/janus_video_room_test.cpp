// The video room: A publishes with our offer, B subscribes with Janus's offer and our answer.
// Until our peers send media, an independent peer publishes the audio that B receives.
#include <future>

#include "calls/native_peer.hpp"
#include "support/eventually.hpp"
#include <gtest/gtest.h>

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
  // feed that has data, else a peer for media.
  void subscribe(const Json& feed, bool chat = true) {
    ASSERT_TRUE(open_peer("b", true, kSubscriber, chat).has_value());
    if (chat) {
      ASSERT_TRUE(invoke("native_peer_data", {{"id", "b"}, {"operation", "open"}}).has_value());
    }
    ASSERT_TRUE(janus.attach("b", "janus.plugin.videoroom").has_value());
    auto started = answer_janus("b", "b",
                                {{"request", "join"},
                                 {"ptype", "subscriber"},
                                 {"room", kRoom},
                                 {"streams", Json::array({{{"feed", feed}}})}},
                                {{"request", "start"}, {"room", kRoom}});
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_EQ((*started)["started"], "ok") << *started;
    ASSERT_TRUE(wait_state(kSubscriber, "connection", "connected"));
    if (chat) {
      ASSERT_TRUE(wait_state(kSubscriber, "dataState", "open"));
    }
  }

  // The audio RTP packets B received so far, by the statistics of its connection.
  std::int64_t received_audio_packets() {
    std::shared_ptr<rtc::PeerConnection> connection;
    {
      std::lock_guard lock(harness.calls->peers_mutex);
      connection = harness.calls->peers.at("b")->connection;
    }
    // Held by the completion only, so that a dropped request breaks the wait.
    auto report = std::make_shared<std::promise<Result<nlohmann::json>>>();
    auto answered = report->get_future();
    connection->get_stats(
        [report](Result<nlohmann::json> stats) { report->set_value(std::move(stats)); });
    report.reset();
    const Result<nlohmann::json> stats = answered.get();
    std::int64_t packets = 0;
    for (const auto& object : stats.value_or(nlohmann::json::array())) {
      if (object.value("type", "") == "inbound-rtp" && object.value("kind", "") == "audio") {
        packets += object.value("packetsReceived", 0);
      }
    }
    return packets;
  }
};

TEST_F(JanusVideoRoom, PublishesOurOfferAndAnswersJanusOfferToSubscribe) {
  Json feed;
  ASSERT_NO_FATAL_FAILURE(publish(feed));
  ASSERT_NO_FATAL_FAILURE(subscribe(feed));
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
  publisher.send({{"op", "offer"}, {"send", {"audio"}}});
  auto offer = publisher.wait_event("offer");
  ASSERT_TRUE(offer);
  auto configured =
      janus.message("p", {{"request", "publish"}}, {{"type", "offer"}, {"sdp", (*offer)["sdp"]}});
  ASSERT_TRUE(configured.has_value()) << configured.error();
  publisher.send({{"op", "remote"}, {"sdp", (*configured)["jsep"]["sdp"]}});
  ASSERT_TRUE(publisher.wait_for(
      [](const Json& e) { return e["event"] == "connection" && e["state"] == "connected"; }));

  ASSERT_NO_FATAL_FAILURE(subscribe(feed, false));
  EXPECT_TRUE(testing::eventually([&] { return received_audio_packets() > 0; }));
}

}  // namespace
}  // namespace ruvovi::calls
