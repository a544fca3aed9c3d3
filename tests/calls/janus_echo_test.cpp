// Our data-only peer against Janus's echo test.
#include <gtest/gtest.h>

#include "support/janus_call.hpp"
#include "support/janus_media.hpp"
#include "support/sink_monitor.hpp"

namespace ruvovi::calls {
namespace {

using testing::JanusCall;

constexpr std::uint64_t kEchoChannel = 3;

class JanusEcho : public ::testing::Test, public JanusCall {
 protected:
  // Our offer with the chat channel, answered by the echo test, connected and open.
  void connect(bool sfu) {
    ASSERT_TRUE(open_peer("echo", sfu, kEchoChannel).has_value());
    ASSERT_TRUE(invoke("native_peer_data", {{"id", "echo"}, {"operation", "open"}}).has_value());
    ASSERT_TRUE(janus.attach("echo", "janus.plugin.echotest").has_value());
    auto echoed = offer_to_janus("echo", "echo", {{"audio", false}, {"video", false}});
    ASSERT_TRUE(echoed.has_value()) << echoed.error();
    EXPECT_EQ((*echoed)["result"], "ok") << *echoed;
    ASSERT_TRUE(wait_state(kEchoChannel, "connection", "connected"));
    ASSERT_TRUE(wait_state(kEchoChannel, "dataState", "open"));
    EXPECT_TRUE(janus.wait_event("echo", "webrtcup"));
  }

  void chat(const std::string& text) {
    const std::size_t from = harness.messages_sent();
    auto sent = invoke("native_peer_data", {{"id", "echo"}, {"operation", "send"}, {"text", text}});
    ASSERT_TRUE(sent.has_value()) << sent.error();
    EXPECT_TRUE(harness.wait_channel(
        kEchoChannel,
        [&](const Json& e) {
          return e["type"] == "dataMessage" &&
                 e["text"] == "Janus EchoTest here! You wrote: " + text;
        },
        std::chrono::seconds(60), from));
  }
};

// A plain peer and a forwarding-unit peer.
class JanusEchoPeers : public JanusEcho, public ::testing::WithParamInterface<bool> {};

TEST_P(JanusEchoPeers, AnswersOurDataOfferAndEchoesTheChat) {
  ASSERT_NO_FATAL_FAILURE(connect(GetParam()));
  chat("ciao");
  chat("di nuovo ✓");
  EXPECT_EQ(states(kEchoChannel, "dataState"), (std::vector<std::string>{"connecting", "open"}));
  EXPECT_EQ(states(kEchoChannel, "connection"),
            (std::vector<std::string>{"connecting", "connected"}));
}

INSTANTIATE_TEST_SUITE_P(Opened, JanusEchoPeers, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Sfu" : "Plain"; });

// A second offer on the same call, as a renegotiation makes: Janus answers it and the chat goes
// on over the same channel.
TEST_F(JanusEcho, RenegotiatesWithOurSecondOffer) {
  ASSERT_NO_FATAL_FAILURE(connect(true));
  chat("prima");
  auto again = offer_to_janus("echo", "echo", {{"audio", false}, {"video", false}});
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ((*again)["result"], "ok") << *again;
  chat("dopo");
  EXPECT_EQ(states(kEchoChannel, "dataState"), (std::vector<std::string>{"connecting", "open"}));
  EXPECT_EQ(states(kEchoChannel, "connection"),
            (std::vector<std::string>{"connecting", "connected"}));
}

// Our pattern and tone from two slots of a forwarding-unit peer come back as two tracks under
// our own mids, the pattern in their snapshots and the tone on the sink.
TEST_F(JanusEcho, EchoesOurVideoAndAudioSlots) {
  ASSERT_TRUE(open_peer("echo", true, kEchoChannel, false).has_value());
  const testing::SentMedia sent = testing::send_media(harness, "echo", false);
  ASSERT_TRUE(janus.attach("echo", "janus.plugin.echotest").has_value());
  auto echoed = offer_to_janus("echo", "echo", {{"audio", true}, {"video", true}});
  ASSERT_TRUE(echoed.has_value()) << echoed.error();
  EXPECT_EQ((*echoed)["result"], "ok") << *echoed;
  ASSERT_TRUE(wait_state(kEchoChannel, "connection", "connected"));
  auto tracks = testing::received_tracks(harness, kEchoChannel);
  ASSERT_TRUE(tracks) << Json(harness.channel_events(kEchoChannel));
  auto mids = invoke("native_peer_mids", {{"id", "echo"}});
  ASSERT_TRUE(mids.has_value()) << mids.error();
  EXPECT_EQ((*tracks)["video"]["mid"], (*mids)["camera"]);
  EXPECT_EQ((*tracks)["audio"]["mid"], (*mids)["mic"]);
  EXPECT_TRUE(testing::snapshot_becomes(harness, (*tracks)["video"]["track"]["id"],
                                        testing::shows_pattern));
  testing::SinkMonitor monitor;
  EXPECT_TRUE(testing::sink_plays(monitor, true)) << diagnostics_of("echo");
}

// Janus gone mid-call: its ICE agent no longer answers our consent checks.
TEST_F(JanusEcho, KilledMidCallIsDisconnectedThenFailed) {
  ASSERT_NO_FATAL_FAILURE(connect(true));
  const std::size_t from = harness.messages_sent();
  janus.kill();
  ASSERT_TRUE(wait_state(kEchoChannel, "connection", "disconnected", from));
  ASSERT_TRUE(wait_state(kEchoChannel, "connection", "failed", from));
  ASSERT_TRUE(wait_state(kEchoChannel, "dataState", "closed", from));
  EXPECT_EQ(states(kEchoChannel, "connection"),
            (std::vector<std::string>{"connecting", "connected", "disconnected", "failed"}));
  EXPECT_EQ(invoke("native_peer_data", {{"id", "echo"}, {"operation", "send"}, {"text", "ci sei?"}})
                .error(),
            "native-data-unavailable");
}

}  // namespace
}  // namespace ruvovi::calls
