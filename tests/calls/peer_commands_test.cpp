// The native-call commands, driven through the dispatcher as the page drives them, against an
// independent WebRTC peer inside the test's own network namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <future>
#include <thread>

#include "calls/native_peer.hpp"
#include "calls/sdp/sdp_lines.hpp"
#include "support/command_harness.hpp"
#include "support/sdp_text.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using testing::TestPeer;
using testing::without_candidates;

constexpr std::uint64_t kChannel = 7;

Json open_args(const std::string& id, bool data_only = true, std::uint64_t channel = kChannel) {
  return {{"id", id},
          {"iceServers", Json::array()},
          {"dataOnly", data_only},
          {"events", CommandHarness::channel_arg(channel)}};
}

auto of_type(const std::string& type, const std::string& state = "") {
  return [type, state](const Json& e) {
    return e["type"] == type && (state.empty() || e.value("state", "") == state);
  };
}

std::vector<std::string> types_and_states(const std::vector<Json>& events,
                                          const std::string& type) {
  std::vector<std::string> out;
  for (const Json& e : events) {
    if (e["type"] == type) out.push_back(e["state"]);
  }
  return out;
}

class PeerCommands : public ::testing::Test {
 protected:
  Result<Json> invoke(const std::string& name, Json args) {
    return harness.invoke(name, std::move(args));
  }

  // Our gathered offer, the peer's answer applied.
  void connect_with_our_offer(const std::string& id) {
    auto offer = invoke("native_peer_sdp", {{"id", id}, {"operation", "offer"}, {"gather", true}});
    ASSERT_TRUE(offer.has_value()) << offer.error();
    ASSERT_EQ((*offer)["type"], "offer");
    peer.send({{"op", "open"}});
    peer.send({{"op", "answer"}, {"sdp", (*offer)["sdp"]}});
    auto answer = peer.wait_event("answer");
    ASSERT_TRUE(answer);
    auto applied =
        invoke("native_peer_sdp", {{"id", id},
                                   {"operation", "remote"},
                                   {"sdp", {{"type", "answer"}, {"sdp", (*answer)["sdp"]}}},
                                   {"gather", true}});
    ASSERT_TRUE(applied.has_value()) << applied.error();
    EXPECT_TRUE(applied->is_null());
    ASSERT_TRUE(harness.wait_channel(kChannel, of_type("connection", "connected")));
  }

  // The peer's gathered offer (opening a channel with `label`) applied, our answer sent back.
  void connect_with_their_offer(const std::string& id, const std::string& label,
                                Json media = Json::array()) {
    peer.send({{"op", "open"}});
    peer.send({{"op", "offer"}, {"channel", label}, {"media", std::move(media)}});
    auto offer = peer.wait_event("offer");
    ASSERT_TRUE(offer);
    auto applied = invoke("native_peer_sdp", {{"id", id},
                                              {"operation", "remote"},
                                              {"sdp", Json::array({"offer", (*offer)["sdp"]})},
                                              {"gather", false}});
    ASSERT_TRUE(applied.has_value()) << applied.error();
    auto answer = invoke("native_peer_sdp",
                         {{"id", id}, {"operation", "answer"}, {"sdp", nullptr}, {"gather", true}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["type"], "answer");
    peer.send({{"op", "remote"}, {"sdp", (*answer)["sdp"]}});
    ASSERT_TRUE(harness.wait_channel(kChannel, of_type("connection", "connected")));
  }

  void chat_both_ways(const std::string& id) {
    ASSERT_TRUE(harness.wait_channel(kChannel, of_type("dataState", "open")));
    ASSERT_TRUE(peer.wait_for(
        [](const Json& e) { return e["event"] == "channel" && e["state"] == "open"; }));
    auto sent = invoke("native_peer_data", {{"id", id}, {"operation", "send"}, {"text", "ciao ✓"}});
    ASSERT_TRUE(sent.has_value()) << sent.error();
    auto got = peer.wait_event("message");
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["text"], "ciao ✓");

    // An empty text answers null, sends nothing, and the chat stays open for the next one.
    for (const char* text : {"", "dopo il vuoto"}) {
      auto answered =
          invoke("native_peer_data", {{"id", id}, {"operation", "send"}, {"text", text}});
      ASSERT_TRUE(answered.has_value()) << answered.error();
      EXPECT_TRUE(answered->is_null());
    }
    got = peer.wait_event("message");
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["text"], "dopo il vuoto");

    const std::string limit(8000, 'a');
    EXPECT_TRUE(invoke("native_peer_data", {{"id", id}, {"operation", "send"}, {"text", limit}}));
    EXPECT_EQ(invoke("native_peer_data", {{"id", id}, {"operation", "send"}, {"text", limit + "a"}})
                  .error(),
              "native-data-unavailable");

    const std::pair<const char*, std::string> from_peer[] = {
        {"send", "ciao dal peer"}, {"send", limit + "b"}, {"send-binary", "bin"},
        {"send", limit},           {"send", ""},          {"send-binary", ""},
        {"send", "fine"}};
    for (const auto& [op, text] : from_peer) peer.send({{"op", op}, {"text", text}});
    ASSERT_TRUE(harness.wait_channel(kChannel,
                                     [](const Json& e) { return e.value("text", "") == "fine"; }));
    std::vector<std::string> received;
    for (const Json& e : harness.channel_events(kChannel)) {
      if (e["type"] == "dataMessage") received.push_back(e["text"]);
    }
    // The 8,001-byte and the binary messages, empty or not, leave no trace.
    EXPECT_EQ(received, (std::vector<std::string>{"ciao dal peer", limit, "", "fine"}));
    EXPECT_EQ(types_and_states(harness.channel_events(kChannel), "dataState").back(), "open");
  }

  CommandHarness harness;
  TestPeer peer;
};

TEST_F(PeerCommands, DataCallWithOurOffer) {
  ASSERT_TRUE(invoke("native_peer_open", open_args("call")).has_value());
  ASSERT_TRUE(invoke("native_peer_data", {{"id", "call"}, {"operation", "open"}}).has_value());
  EXPECT_EQ(
      invoke("native_peer_data", {{"id", "call"}, {"operation", "send"}, {"text", "x"}}).error(),
      "native-data-unavailable");  // still connecting
  connect_with_our_offer("call");
  chat_both_ways("call");

  const std::vector<Json> events = harness.channel_events(kChannel);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), (Json{{"type", "dataState"}, {"state", "connecting"}}));
  EXPECT_EQ(types_and_states(events, "dataState"),
            (std::vector<std::string>{"connecting", "open"}));
  const auto states = types_and_states(events, "connection");
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[states.size() - 2], "connecting");
  EXPECT_EQ(states.back(), "connected");
  for (const std::string& payload : harness.channel_payloads(kChannel)) {
    EXPECT_TRUE(payload.starts_with(R"({"type":")")) << payload;
  }
}

TEST_F(PeerCommands, GatheredOfferCarriesEveryIceEventsCandidate) {
  ASSERT_TRUE(invoke("native_peer_open", open_args("call")).has_value());
  ASSERT_TRUE(invoke("native_peer_data", {{"id", "call"}, {"operation", "open"}}).has_value());
  auto offer =
      invoke("native_peer_sdp", {{"id", "call"}, {"operation", "offer"}, {"gather", true}});
  ASSERT_TRUE(offer.has_value()) << offer.error();
  const std::string sdp = (*offer)["sdp"];
  ASSERT_TRUE(sdp.ends_with("\r\n"));
  EXPECT_EQ(sdp.find("\n", 0) - 1, sdp.find("\r\n"));
  std::size_t candidates_in_sdp = 0;
  for (std::string_view line : sdp_lines(sdp)) {
    if (line.starts_with("a=candidate:")) ++candidates_in_sdp;
  }
  std::size_t ice_events = 0;
  for (const Json& e : harness.channel_events(kChannel)) {
    if (e["type"] != "ice") continue;
    ++ice_events;
    const Json& candidate = e["candidate"];
    EXPECT_NE(sdp.find("a=" + candidate["candidate"].get<std::string>() + "\r\n"),
              std::string::npos);
    EXPECT_EQ(candidate["candidate"].get<std::string>().find("127.0.0.1"), std::string::npos);
  }
  EXPECT_GT(ice_events, 0u);
  for (const std::string& payload : harness.channel_payloads(kChannel)) {
    if (payload.starts_with(R"({"type":"ice")")) {
      EXPECT_TRUE(payload.starts_with(R"({"type":"ice","candidate":{"candidate":"candidate:)"))
          << payload;
      EXPECT_NE(payload.find(R"(","sdpMid":")"), std::string::npos) << payload;
      EXPECT_TRUE(payload.ends_with(R"(,"sdpMLineIndex":0}})")) << payload;
    }
  }
  EXPECT_EQ(candidates_in_sdp, ice_events);
}

TEST_F(PeerCommands, DataCallWithTheirOffer) {
  ASSERT_TRUE(invoke("native_peer_open", open_args("call")).has_value());
  connect_with_their_offer("call", "office-chat");
  chat_both_ways("call");
}

// After answering their audio, video and data offer, our own offer keeps all three sections
// usable and in the bundle, and the call goes on over it.
TEST_F(PeerCommands, OurOfferAfterTheirMediaOfferKeepsEverySection) {
  ASSERT_TRUE(invoke("native_peer_open", open_args("call", false)).has_value());
  connect_with_their_offer("call", "office-chat", {"audio", "video"});
  ASSERT_TRUE(harness.wait_channel(kChannel, of_type("dataState", "open")));

  auto offer =
      invoke("native_peer_sdp", {{"id", "call"}, {"operation", "offer"}, {"gather", true}});
  ASSERT_TRUE(offer.has_value()) << offer.error();
  const std::string sdp = (*offer)["sdp"];
  std::vector<std::string> kinds;
  std::vector<std::string> mids;
  std::string bundle;
  for (std::string_view line : sdp_lines(sdp)) {
    if (line.starts_with("m=")) {
      kinds.emplace_back(line.substr(2, line.find(' ') - 2));
      EXPECT_FALSE(line.substr(line.find(' ')).starts_with(" 0 ")) << line;
    } else if (line == "a=bundle-only") {
      ADD_FAILURE() << "a section of the call made new again";
    } else if (line.starts_with("a=mid:")) {
      mids.emplace_back(line.substr(6));
    } else if (line.starts_with("a=group:BUNDLE")) {
      bundle = line;
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"audio", "video", "application"})) << sdp;
  std::string expected_bundle = "a=group:BUNDLE";
  for (const std::string& mid : mids) expected_bundle += " " + mid;
  EXPECT_EQ(bundle, expected_bundle) << sdp;

  peer.send({{"op", "answer"}, {"sdp", sdp}});
  auto answer = peer.wait_event("answer");
  ASSERT_TRUE(answer) << sdp;
  auto applied =
      invoke("native_peer_sdp", {{"id", "call"},
                                 {"operation", "remote"},
                                 {"sdp", {{"type", "answer"}, {"sdp", (*answer)["sdp"]}}},
                                 {"gather", false}});
  ASSERT_TRUE(applied.has_value()) << applied.error();
  chat_both_ways("call");
  EXPECT_EQ(types_and_states(harness.channel_events(kChannel), "connection").back(), "connected");
}

TEST_F(PeerCommands, RemoteChannelsOtherThanTheFirstOfficeChatAreClosed) {
  ASSERT_TRUE(invoke("native_peer_open", open_args("call")).has_value());
  connect_with_their_offer("call", "other-label");
  // Both made before any channel has closed: the remote would give a new channel the
  // stream of one just closed, which webrtcbin may still hold for a moment.
  peer.send({{"op", "create-channel"}, {"label", "office-chat"}});
  peer.send({{"op", "create-channel"}, {"label", "office-chat"}});
  ASSERT_TRUE(harness.wait_channel(kChannel, of_type("dataState", "open")))
      << Json(harness.channel_events(kChannel)).dump();
  ASSERT_TRUE(peer.wait_for([](const Json& e) {
    return e["event"] == "channel" && e["label"] == "other-label" && e["state"] == "closed";
  }));
  ASSERT_TRUE(peer.wait_for([](const Json& e) {
    return e["event"] == "channel" && e["label"] == "office-chat" && e["state"] == "closed";
  }));
  EXPECT_EQ(types_and_states(harness.channel_events(kChannel), "dataState"),
            (std::vector<std::string>{"open"}));
}

TEST_F(PeerCommands, Refusals) {
  EXPECT_EQ(invoke("native_peer_data", {{"id", "none"}, {"operation", "open"}}).error(),
            "native-peer-missing");
  EXPECT_EQ(invoke("native_peer_mids", {{"id", "none"}}).error(), "native-peer-closed");
  EXPECT_EQ(invoke("native_peer_sdp", {{"id", "none"}, {"operation", "offer"}, {"gather", false}})
                .error(),
            "native-peer-closed");
  EXPECT_EQ(invoke("native_peer_open", {{"id", "x"},
                                        {"iceServers", {{{"urls", "stun:10.231.0.1"}}}},
                                        {"events", CommandHarness::channel_arg(1)}})
                .error(),
            "invalid args `iceServers` for command `native_peer_open`: invalid type: string "
            "\"stun:10.231.0.1\", expected a sequence");

  ASSERT_TRUE(invoke("native_peer_open", open_args("call")).has_value());
  EXPECT_EQ(invoke("native_peer_open", open_args("call")).error(), "native-peer-exists");
  EXPECT_EQ(
      invoke("native_peer_data", {{"id", "call"}, {"operation", "send"}, {"text", "x"}}).error(),
      "native-data-missing");
  EXPECT_EQ(invoke("native_peer_data", {{"id", "call"}, {"operation", "shout"}}).error(),
            "native-data-missing");
  EXPECT_EQ(invoke("native_peer_mids", {{"id", "call"}}).value(), Json::object());

  ASSERT_TRUE(invoke("native_peer_data", {{"id", "call"}, {"operation", "open"}}).has_value());
  ASSERT_TRUE(invoke("native_peer_data", {{"id", "call"}, {"operation", "open"}}).has_value());
  EXPECT_EQ(invoke("native_peer_data", {{"id", "call"}, {"operation", "shout"}}).error(),
            "native-data-operation");
  EXPECT_EQ(invoke("native_peer_data", {{"id", "call"}, {"operation", "send"}}).error(),
            "native-data-empty");
  EXPECT_EQ(types_and_states(harness.channel_events(kChannel), "dataState"),
            (std::vector<std::string>{"connecting"}));

  auto sdp = [&](Json args) { return invoke("native_peer_sdp", std::move(args)).error(); };
  EXPECT_EQ(sdp({{"id", "call"}, {"operation", "Offer"}, {"gather", false}}),
            "invalid-sdp-operation");
  EXPECT_EQ(sdp({{"id", "call"}, {"operation", "remote"}, {"gather", false}}), "missing-sdp");
  EXPECT_EQ(sdp({{"id", "call"}, {"operation", "remote"}, {"sdp", nullptr}, {"gather", true}}),
            "missing-sdp");
  EXPECT_EQ(sdp({{"id", "call"},
                 {"operation", "remote"},
                 {"sdp", {{"type", "pranswer"}, {"sdp", "v=0"}}},
                 {"gather", false}}),
            "invalid-sdp-type");
  EXPECT_EQ(sdp({{"id", "call"},
                 {"operation", "remote"},
                 {"sdp", {{"type", "offer"}, {"sdp", "garbage"}}},
                 {"gather", false}}),
            "Failed to parse sdp: garbage - Expect line: v=");
  EXPECT_EQ(sdp({{"id", "call"}, {"operation", "offer"}}),
            "invalid args `gather` for command `native_peer_sdp`: command native_peer_sdp missing "
            "required key gather");
  EXPECT_EQ(sdp({{"id", "call"},
                 {"operation", "remote"},
                 {"sdp", {{"type", "answer"}}},
                 {"gather", false}}),
            "invalid args `sdp` for command `native_peer_sdp`: missing field `sdp`");
  // Out of order: WebRTC's own refusal.
  EXPECT_TRUE(sdp({{"id", "call"}, {"operation", "answer"}, {"gather", false}})
                  .starts_with("an RtcError occurred: "));

  // An offer without gathering is WebRTC's own text, applied as it is.
  auto plain = invoke("native_peer_sdp", {{"id", "call"},
                                          {"operation", "offer"},
                                          {"sdp", {{"type", "x"}, {"sdp", "y"}}},
                                          {"gather", false}});
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ((*plain)["sdp"].get<std::string>().find("a=candidate:"), std::string::npos);
}

TEST_F(PeerCommands, CloseResetAndReopen) {
  ASSERT_TRUE(invoke("native_peer_open", open_args("call")).has_value());
  ASSERT_TRUE(invoke("native_peer_data", {{"id", "call"}, {"operation", "open"}}).has_value());
  connect_with_our_offer("call");
  ASSERT_TRUE(harness.wait_channel(kChannel, of_type("dataState", "open")));
  const auto runtime_factory = harness.calls->runtime->factory;

  EXPECT_TRUE(invoke("native_peer_close", {{"id", "call"}})->is_null());
  const std::size_t after_close = harness.channel_events(kChannel).size();
  EXPECT_TRUE(peer.wait_for(
      [](const Json& e) { return e["event"] == "connection" && e["state"] != "connected"; }, 10s));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(harness.channel_events(kChannel).size(), after_close);  // not even "closed"
  EXPECT_TRUE(invoke("native_peer_close", {{"id", "call"}})->is_null());
  EXPECT_TRUE(invoke("native_peer_close", {{"id", "never"}})->is_null());
  EXPECT_EQ(invoke("native_peer_data", {{"id", "call"}, {"operation", "open"}}).error(),
            "native-peer-missing");

  // The same id opens again and connects again, on the same runtime.
  peer.send({{"op", "close"}});
  ASSERT_TRUE(peer.wait_event("closed"));
  ASSERT_TRUE(invoke("native_peer_open", open_args("call", true, kChannel)).has_value());
  ASSERT_TRUE(invoke("native_peer_data", {{"id", "call"}, {"operation", "open"}}).has_value());
  connect_with_our_offer("call");
  EXPECT_EQ(harness.calls->runtime->factory, runtime_factory);

  ASSERT_TRUE(invoke("native_peer_open", open_args("second", true, 8)).has_value());
  EXPECT_TRUE(invoke("native_calls_reset", Json::object())->is_null());
  {
    std::lock_guard lock(harness.calls->peers_mutex);
    EXPECT_TRUE(harness.calls->peers.empty());
  }
  EXPECT_EQ(invoke("native_peer_mids", {{"id", "call"}}).error(), "native-peer-closed");
  EXPECT_EQ(invoke("native_peer_data", {{"id", "second"}, {"operation", "open"}}).error(),
            "native-peer-missing");
  EXPECT_TRUE(invoke("native_calls_reset", Json::object())->is_null());
  EXPECT_EQ(harness.calls->runtime->factory, runtime_factory);
}

TEST_F(PeerCommands, PeerClosedWhileQueuedBehindAnotherCommand) {
  ASSERT_TRUE(invoke("native_peer_open", open_args("call")).has_value());
  auto state = harness.calls->peers.at("call");
  // Hold the operation lock so the SDP command queues behind it, then close.
  auto guard = state->op_lock.try_lock();
  ASSERT_TRUE(guard.has_value());
  auto settled = std::async(std::launch::async, [&] {
    return invoke("native_peer_sdp", {{"id", "call"}, {"operation", "offer"}, {"gather", true}});
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(invoke("native_peer_close", {{"id", "call"}})->is_null());
  guard.reset();
  EXPECT_EQ(settled.get().error(), "native-peer-closed");
}

TEST_F(PeerCommands, AudioPeerHoldsPlayoutWhileOpen) {
  ASSERT_TRUE(invoke("native_peer_open", open_args("audio", false)).has_value());
  auto device = get_audio_device_state(*harness.calls).value();
  {
    std::lock_guard lock(device->mutex);
    EXPECT_EQ(device->playout_users, 1u);
    EXPECT_TRUE(device->factory->audio_device().playing());
  }
  ASSERT_TRUE(invoke("native_peer_open", open_args("data", true, 8)).has_value());
  {
    std::lock_guard lock(device->mutex);
    EXPECT_EQ(device->playout_users, 1u);
  }
  EXPECT_TRUE(invoke("native_peer_close", {{"id", "audio"}})->is_null());
  std::lock_guard lock(device->mutex);
  EXPECT_EQ(device->playout_users, 0u);
  EXPECT_FALSE(device->factory->audio_device().playing());
  EXPECT_EQ(device->factory->audio_device().references(), 0u);
}

// A remote that goes silent mid-call, as a killed or frozen process does, against one that only
// idles past the failure limit. Our consent checks go out once a second: 4 s without an answer
// is "disconnected", 15 s "failed".
struct Silence {
  const char* name;
  std::vector<int> signals;  // sent to the peer, `hold` apart
  std::chrono::milliseconds hold;
  std::vector<std::string> states;  // connection states after "connected"
};

class PeerConsent : public PeerCommands, public ::testing::WithParamInterface<Silence> {};

TEST_P(PeerConsent, ReportsWhatTheRemoteBecame) {
  const Silence& silence = GetParam();
  ASSERT_TRUE(invoke("native_peer_open", open_args("call")).has_value());
  ASSERT_TRUE(invoke("native_peer_data", {{"id", "call"}, {"operation", "open"}}).has_value());
  connect_with_our_offer("call");
  ASSERT_TRUE(harness.wait_channel(kChannel, of_type("dataState", "open")));
  const auto quiet_from = std::chrono::steady_clock::now();
  const std::size_t before = harness.messages_sent();
  for (std::size_t i = 0; i < silence.signals.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(silence.hold);
    peer.signal(silence.signals[i]);
  }
  if (silence.signals.empty()) std::this_thread::sleep_for(silence.hold);
  const std::string last = silence.states.empty() ? "connected" : silence.states.back();
  std::vector<std::chrono::milliseconds> took;  // to each expected state
  for (const std::string& state : silence.states) {
    ASSERT_TRUE(harness.wait_channel(kChannel, of_type("connection", state), 60s, before));
    took.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - quiet_from));
  }

  auto states = types_and_states(harness.channel_events(kChannel), "connection");
  states.erase(states.begin(), std::find(states.begin(), states.end(), "connected") + 1);
  EXPECT_EQ(states, silence.states);
  if (last == "failed") {
    EXPECT_TRUE(harness.wait_channel(kChannel, of_type("dataState", "closed"), 20s));
  }
  const auto data = types_and_states(harness.channel_events(kChannel), "dataState");
  const auto sent =
      invoke("native_peer_data", {{"id", "call"}, {"operation", "send"}, {"text", "ci sei?"}});
  if (last == "failed") {
    // Never before its limit, counted from the last answer, which came one check interval at
    // most before the kill. A loaded machine only makes them later.
    EXPECT_GE(took.front(), 2500ms);
    EXPECT_GE(took.back(), 13s);
    EXPECT_EQ(data.back(), "closed");
    EXPECT_EQ(sent.error(), "native-data-unavailable");
  } else {
    EXPECT_EQ(data.back(), "open");
    ASSERT_TRUE(sent.has_value()) << sent.error();
    auto got = peer.wait_event("message");
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["text"], "ci sei?");
  }
}

// A remote killed once it answered, before our checks could succeed: with the candidates its
// answer gave, and before it trickled any. The connection fails (at the latest at the
// connecting limit) and its channel ends, as a vanished connected one does.
struct Vanished {
  const char* name;
  bool keeps_candidates;
};

class PeerVanishedEarly : public PeerCommands, public ::testing::WithParamInterface<Vanished> {};

TEST_P(PeerVanishedEarly, TheConnectionFailsAndItsChannelEnds) {
  ASSERT_TRUE(invoke("native_peer_open", open_args("call")).has_value());
  ASSERT_TRUE(invoke("native_peer_data", {{"id", "call"}, {"operation", "open"}}).has_value());
  auto offer =
      invoke("native_peer_sdp", {{"id", "call"}, {"operation", "offer"}, {"gather", true}});
  ASSERT_TRUE(offer.has_value()) << offer.error();
  peer.send({{"op", "open"}});
  peer.send({{"op", "answer"}, {"sdp", (*offer)["sdp"]}});
  auto answer = peer.wait_event("answer");
  ASSERT_TRUE(answer);
  peer.signal(SIGKILL);
  const std::string sdp = (*answer)["sdp"];
  auto applied = invoke(
      "native_peer_sdp",
      {{"id", "call"},
       {"operation", "remote"},
       {"sdp",
        {{"type", "answer"}, {"sdp", GetParam().keeps_candidates ? sdp : without_candidates(sdp)}}},
       {"gather", false}});
  ASSERT_TRUE(applied.has_value()) << applied.error();
  ASSERT_TRUE(harness.wait_channel(kChannel, of_type("connection", "failed"), 120s));
  const auto states = types_and_states(harness.channel_events(kChannel), "connection");
  EXPECT_EQ(std::count(states.begin(), states.end(), "connected"), 0);
  EXPECT_EQ(states.back(), "failed");
  ASSERT_TRUE(harness.wait_channel(kChannel, of_type("dataState", "closed"), 10s));
  EXPECT_EQ(invoke("native_peer_data", {{"id", "call"}, {"operation", "send"}, {"text", "ci sei?"}})
                .error(),
            "native-data-unavailable");
  EXPECT_TRUE(invoke("native_peer_close", {{"id", "call"}})->is_null());
}

INSTANTIATE_TEST_SUITE_P(Remotes, PeerVanishedEarly,
                         ::testing::Values(Vanished{"WithItsCandidates", true},
                                           Vanished{"BeforeItsCandidates", false}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Remotes, PeerConsent,
    ::testing::Values(Silence{"Killed", {SIGKILL}, 0ms, {"disconnected", "failed"}},
                      Silence{
                          "FrozenThenBack", {SIGSTOP, SIGCONT}, 7s, {"disconnected", "connected"}},
                      Silence{"Idle", {}, 17s, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ruvovi::calls
