// The video room with our peers on both sides: A publishes with our offer, B subscribes to A
// with Janus's offer and our answer.
#include "support/janus_call.hpp"

namespace ruvovi::calls {
namespace {

using testing::JanusCall;

constexpr std::uint64_t kPublisher = 1;
constexpr std::uint64_t kSubscriber = 2;
constexpr int kRoom = 1000;

class JanusVideoRoom : public JanusCall {
 protected:
  // A joined and publishing its chat; `feed` is A's id in the room.
  void publish(Json& feed) {
    ASSERT_TRUE(open_peer("a", true, kPublisher).has_value());
    ASSERT_TRUE(invoke("native_peer_data", {{"id", "a"}, {"operation", "open"}}).has_value());
    ASSERT_TRUE(janus.attach("a", "janus.plugin.videoroom").has_value());
    auto joined = janus.message(
        "a", {{"request", "join"}, {"ptype", "publisher"}, {"room", kRoom}, {"display", "A"}});
    ASSERT_TRUE(joined.has_value()) << joined.error();
    ASSERT_EQ((*joined)["data"]["videoroom"], "joined") << *joined;
    feed = (*joined)["data"]["id"];
    auto configured = offer_to_janus("a", "a", {{"request", "publish"}});
    ASSERT_TRUE(configured.has_value()) << configured.error();
    EXPECT_EQ((*configured)["configured"], "ok") << *configured;
    ASSERT_TRUE(wait_state(kPublisher, "connection", "connected"));
    ASSERT_TRUE(wait_state(kPublisher, "dataState", "open"));
  }

  // B subscribed to the feed and connected, with a chat of its own open.
  void subscribe(const Json& feed) {
    ASSERT_TRUE(open_peer("b", true, kSubscriber).has_value());
    ASSERT_TRUE(invoke("native_peer_data", {{"id", "b"}, {"operation", "open"}}).has_value());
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
    ASSERT_TRUE(wait_state(kSubscriber, "dataState", "open"));
  }
};

TEST_F(JanusVideoRoom, PublishesOurOfferAndAnswersJanusOfferToSubscribe) {
  Json feed;
  ASSERT_NO_FATAL_FAILURE(publish(feed));
  ASSERT_NO_FATAL_FAILURE(subscribe(feed));
  EXPECT_TRUE(janus.wait_event("a", "webrtcup"));
  EXPECT_TRUE(janus.wait_event("b", "webrtcup"));
  EXPECT_EQ(states(kPublisher, "connection").back(), "connected");
  EXPECT_EQ(states(kSubscriber, "dataState"), (std::vector<std::string>{"connecting", "open"}));
}

}  // namespace
}  // namespace ruvovi::calls
