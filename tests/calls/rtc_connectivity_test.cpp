// Our rtc layer against an independent WebRTC implementation, inside the test's own network
// namespace (run_in_netns.sh).
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>

#include "calls/rtc/description_check.hpp"
#include "calls/rtc/peer_connection_factory.hpp"
#include "calls/sdp/candidates_in_sdp.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::rtc {
namespace {

using namespace std::chrono_literals;
using ruvovi::testing::TestPeer;

template <class T, class Start>
Result<T> finish(Start start) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  start([promise](Result<T> result) { promise->set_value(std::move(result)); });
  if (future.wait_for(20s) != std::future_status::ready) return fail("timed out");
  return future.get();
}

template <class Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// What one of our connections reported, in order.
struct Recorder {
  std::mutex mutex;
  std::vector<PeerConnectionState> states;
  std::vector<IceCandidate> candidates;
  std::vector<std::string> messages;
  std::vector<DataChannelState> channel_states;
  std::shared_ptr<DataChannel> channel;

  template <class F>
  auto with(F f) {
    std::lock_guard lock(mutex);
    return f();
  }
  void watch(const std::shared_ptr<DataChannel>& c) {
    c->set_on_state([this](DataChannelState s) { with([&] { channel_states.push_back(s); }); });
    c->set_on_message([this](std::string_view text, bool binary) {
      with([&] { messages.push_back((binary ? "binary:" : "") + std::string(text)); });
    });
    with([&] { channel = c; });
  }
  bool connected() {
    return with([&] { return !states.empty() && states.back() == PeerConnectionState::Connected; });
  }
};

class RtcConnectivity : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = PeerConnectionFactory::create();
    ASSERT_TRUE(made.has_value()) << made.error();
    factory = *made;
    auto connection = factory->create_peer_connection({});
    ASSERT_TRUE(connection.has_value()) << connection.error();
    pc = *connection;
    pc->set_on_connection_state(
        [this](PeerConnectionState s) { ours.with([&] { ours.states.push_back(s); }); });
    pc->set_on_ice_candidate(
        [this](const IceCandidate& c) { ours.with([&] { ours.candidates.push_back(c); }); });
    pc->set_on_data_channel([this](std::shared_ptr<DataChannel> c) { ours.watch(c); });
  }

  // Applies a created description locally, waits for gathering and adds the candidates.
  std::string gathered(const SessionDescription& description) {
    EXPECT_TRUE(finish<void>([&](auto done) { pc->set_local_description(description, done); }));
    EXPECT_TRUE(
        eventually([&] { return pc->ice_gathering_state() == IceGatheringState::Complete; }));
    std::vector<calls::Candidate> list;
    for (const IceCandidate& c : ours.with([&] { return ours.candidates; })) {
      list.push_back({c.candidate, c.sdp_mid, c.sdp_mline_index});
    }
    return calls::add_candidates_to_sdp({"x", description.sdp}, list).sdp;
  }

  void chat_both_ways() {
    ASSERT_TRUE(eventually([&] { return ours.with([&] { return ours.channel != nullptr; }); }));
    ASSERT_TRUE(eventually([&] { return ours.channel->state() == DataChannelState::Open; }));
    EXPECT_EQ(ours.channel->label(), "office-chat");
    ASSERT_TRUE(peer.wait_for(
        [](const Json& e) { return e["event"] == "channel" && e["state"] == "open"; }));
    ASSERT_TRUE(ours.channel->send_text("ciao dal nativo ✓").has_value());
    auto got = peer.wait_event("message");
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["text"], "ciao dal nativo ✓");
    EXPECT_EQ((*got)["binary"], false);
    EXPECT_EQ(ours.channel->send_text("\xff").error(), "only utf8 strings can be sent");
    // An empty text is not sent (webrtcbin 1.22 cannot) and the channel stays open.
    ASSERT_TRUE(ours.channel->send_text("").has_value());
    ASSERT_TRUE(ours.channel->send_text("dopo il vuoto").has_value());
    got = peer.wait_event("message");
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["text"], "dopo il vuoto");
    EXPECT_EQ(ours.channel->state(), DataChannelState::Open);
    peer.send({{"op", "send"}, {"text", "ciao dal peer"}});
    peer.send({{"op", "send"}, {"text", ""}});
    peer.send({{"op", "send-binary"}, {"text", "bin"}});
    peer.send({{"op", "send-binary"}, {"text", ""}});
    EXPECT_TRUE(eventually([&] { return ours.with([&] { return ours.messages.size() == 4; }); }));
    EXPECT_EQ(ours.with([&] { return ours.messages; }),
              (std::vector<std::string>{"ciao dal peer", "", "binary:bin", "binary:"}));
  }

  std::shared_ptr<PeerConnectionFactory> factory;
  std::shared_ptr<PeerConnection> pc;
  Recorder ours;
  TestPeer peer;
};

TEST_F(RtcConnectivity, OurOfferTheirAnswer) {
  auto channel = pc->create_data_channel("office-chat", {});
  ASSERT_TRUE(channel.has_value()) << channel.error();
  ours.watch(*channel);
  auto offer = finish<SessionDescription>([&](auto done) { pc->create_offer(done); });
  ASSERT_TRUE(offer.has_value()) << offer.error();
  EXPECT_EQ(offer->type, SdpType::Offer);
  const std::string sdp = gathered(*offer);

  const auto candidates = ours.with([&] { return ours.candidates; });
  ASSERT_FALSE(candidates.empty());
  const auto mids = media_section_mids(offer->sdp);
  ASSERT_EQ(mids.size(), 1u);
  ASSERT_TRUE(mids[0].has_value());
  for (const IceCandidate& c : candidates) {
    EXPECT_EQ(c.sdp_mid, mids[0]) << c.candidate;
    EXPECT_EQ(c.sdp_mline_index, 0);
    EXPECT_TRUE(c.candidate.starts_with("candidate:")) << c.candidate;
    EXPECT_EQ(c.candidate.find("127.0.0.1"), std::string::npos);
  }

  peer.send({{"op", "open"}});
  peer.send({{"op", "answer"}, {"sdp", sdp}});
  auto answer = peer.wait_event("answer");
  ASSERT_TRUE(answer);
  auto applied = finish<void>([&](auto done) {
    pc->set_remote_description({SdpType::Answer, (*answer)["sdp"]}, done);
  });
  ASSERT_TRUE(applied.has_value()) << applied.error();
  ASSERT_TRUE(eventually([&] { return ours.connected(); }));
  EXPECT_EQ(ours.with([&] { return ours.states.front(); }), PeerConnectionState::Connecting);
  chat_both_ways();
  EXPECT_EQ(ours.with([&] { return ours.channel_states.front(); }), DataChannelState::Open);

  auto stats = finish<nlohmann::json>([&](auto done) { pc->get_stats(done); });
  ASSERT_TRUE(stats.has_value()) << stats.error();
  std::set<std::string> types;
  for (const auto& object : *stats) {
    types.insert(object.value("type", ""));
    EXPECT_TRUE(object.contains("id"));
  }
  EXPECT_TRUE(types.contains("peer-connection")) << stats->dump();
}

TEST_F(RtcConnectivity, TheirOfferOurAnswer) {
  peer.send({{"op", "open"}});
  peer.send({{"op", "offer"}, {"channel", "office-chat"}});
  auto offer = peer.wait_event("offer");
  ASSERT_TRUE(offer);
  auto applied = finish<void>([&](auto done) {
    pc->set_remote_description({SdpType::Offer, (*offer)["sdp"]}, done);
  });
  ASSERT_TRUE(applied.has_value()) << applied.error();
  auto answer = finish<SessionDescription>([&](auto done) { pc->create_answer(done); });
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->type, SdpType::Answer);
  peer.send({{"op", "remote"}, {"sdp", gathered(*answer)}});
  ASSERT_TRUE(peer.wait_event("remote-set"));
  ASSERT_TRUE(eventually([&] { return ours.connected(); }));
  chat_both_ways();
}

TEST_F(RtcConnectivity, RefusesBadDescriptionsAndOperationsOutOfOrder) {
  auto garbage = finish<void>([&](auto done) {
    pc->set_remote_description({SdpType::Offer, "this is not sdp"}, done);
  });
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error(), "Failed to parse sdp: this is not sdp - Expect line: v=");

  auto channel = pc->create_data_channel("office-chat", {});
  ASSERT_TRUE(channel.has_value());
  auto offer = finish<SessionDescription>([&](auto done) { pc->create_offer(done); });
  ASSERT_TRUE(offer.has_value());
  // An answer while nothing was offered to us: webrtcbin's own refusal, as an RtcError.
  auto out_of_order = finish<void>([&](auto done) {
    pc->set_remote_description({SdpType::Answer, offer->sdp}, done);
  });
  ASSERT_FALSE(out_of_order.has_value());
  EXPECT_TRUE(out_of_order.error().starts_with("an RtcError occurred: ")) << out_of_order.error();

  auto bad_candidate = finish<void>([&](auto done) {
    pc->add_ice_candidate({"candidate:1 1 udp 1 10.231.0.2 9 typ nowhere", "0", 0}, done);
  });
  ASSERT_FALSE(bad_candidate.has_value());
  EXPECT_TRUE(bad_candidate.error().starts_with("Failed to parse sdp: a=candidate:1"));
}

TEST_F(RtcConnectivity, AddedCandidateCompletes) {
  peer.send({{"op", "open"}});
  peer.send({{"op", "offer"}, {"channel", "office-chat"}});
  auto offer = peer.wait_event("offer");
  ASSERT_TRUE(offer);
  ASSERT_TRUE(finish<void>([&](auto done) {
    pc->set_remote_description({SdpType::Offer, (*offer)["sdp"]}, done);
  }));
  // A description webrtcbin refuses (an answer to an offer we never made) leaves the mids
  // of the accepted one for later candidates.
  std::string renamed = (*offer)["sdp"];
  renamed.replace(renamed.find("a=mid:0"), 7, "a=mid:elsewhere");
  auto refused = finish<void>([&](auto done) {
    pc->set_remote_description({SdpType::Answer, renamed}, done);
  });
  ASSERT_FALSE(refused.has_value());
  auto added = finish<void>([&](auto done) {
    pc->add_ice_candidate(
        {"candidate:7 1 udp 2122260223 10.231.0.2 40000 typ host", "0", std::nullopt}, done);
  });
  EXPECT_TRUE(added.has_value()) << added.error();
}

TEST_F(RtcConnectivity, ClosedConnectionReportsNothingAndRefusesWork) {
  auto channel = pc->create_data_channel("office-chat", {});
  ASSERT_TRUE(channel.has_value());
  pc->close();
  const auto reported = ours.with([&] { return ours.states.size(); });
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(ours.with([&] { return ours.states.size(); }), reported);
  EXPECT_EQ(pc->connection_state(), PeerConnectionState::Closed);
  auto offer = finish<SessionDescription>([&](auto done) { pc->create_offer(done); });
  ASSERT_FALSE(offer.has_value());
  EXPECT_EQ(offer.error(), "an RtcError occurred: InvalidState - The peer connection is closed.");
}

}  // namespace
}  // namespace ruvovi::rtc
