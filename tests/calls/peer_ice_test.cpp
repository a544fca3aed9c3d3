// Remote candidates through native_peer_ice against an independent WebRTC peer: descriptions
// without candidates, every candidate trickled both ways.
#include <gtest/gtest.h>

#include "support/command_harness.hpp"
#include "support/sdp_text.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using testing::TestPeer;
using testing::without_candidates;

constexpr std::uint64_t kIceChannel = 3;
// What a loaded two-core machine may need for any one step of a call.
constexpr auto kLimit = std::chrono::milliseconds(120s);

// How the test hands the peer's candidate records on.
using Reworded = std::function<Json(Json)>;

class PeerIce : public ::testing::Test {
 protected:
  // Each test starts with our side open for data only and no description set, so it decides itself
  // when the remote one is applied.
  void SetUp() override {
    ASSERT_TRUE(
        harness.invoke("native_peer_open", {{"id", "call"},
                                            {"iceServers", Json::array()},
                                            {"dataOnly", true},
                                            {"events", CommandHarness::channel_arg(kIceChannel)}}));
  }

  // Their offer and our answer, neither with a candidate.
  void negotiate_without_candidates() {
    // The peer makes the offer here, so its media section names are the ones that our side must
    // match candidates against.
    peer.send({{"op", "open"}});
    peer.send({{"op", "offer-now"}, {"channel", "office-chat"}});
    auto offer = peer.wait_event("offer", kLimit);
    ASSERT_TRUE(offer);
    // The peer's candidates are cut from its offer, so our side can learn them only through
    // native_peer_ice. This has to succeed before an answer can be made.
    auto applied =
        harness.invoke("native_peer_sdp",
                       {{"id", "call"},
                        {"operation", "remote"},
                        {"sdp", {{"type", "offer"}, {"sdp", without_candidates((*offer)["sdp"])}}},
                        {"gather", false}});
    ASSERT_TRUE(applied.has_value()) << applied.error();
    auto answer = harness.invoke("native_peer_sdp",
                                 {{"id", "call"}, {"operation", "answer"}, {"gather", false}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // Our answer must be free of candidates too. With one in it, the peer could reach us by itself
    // and the one-way cases would connect without using what was trickled.
    ASSERT_EQ((*answer)["sdp"].get<std::string>().find("a=candidate:"), std::string::npos);
    peer.send({{"op", "remote"}, {"sdp", (*answer)["sdp"]}});
    ASSERT_TRUE(peer.wait_event("remote-set", kLimit));
  }

  // Looks through all the events received so far, so it stays true even if the connection changes
  // state afterwards.
  bool connected() {
    for (const Json& e : harness.channel_events(kIceChannel)) {
      if (e["type"] == "connection" && e["state"] == "connected") return true;
    }
    return false;
  }

  // Hands their candidates to us, and ours to them when `both_ways`, until we are connected.
  // One way, the connection needs every candidate we were given: they cannot reach us first.
  void trickle_until_connected(const Reworded& reworded, bool both_ways) {
    // Counts the events already looked at, so that each of our candidates goes to the peer once
    // although the list is read from its start in every round.
    std::size_t forwarded = 0;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (!connected()) {
      // A fatal failure returns from this method only; a caller that has more to do must check for
      // it.
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never connected";
      const std::vector<Json> ours = harness.channel_events(kIceChannel);
      for (; forwarded < ours.size(); ++forwarded) {
        if (both_ways && ours[forwarded]["type"] == "ice")
          peer.send({{"op", "add-candidate"}, {"candidate", ours[forwarded]["candidate"]}});
      }
      // The short wait keeps the loop turning when the peer has nothing new, so our own candidates
      // are still forwarded and the connection state is read again.
      auto theirs = peer.wait_for([](const Json& e) { return e["event"] == "candidate"; }, 50ms);
      if (!theirs) continue;
      // Built afresh with just the three members that describe a candidate, so the peer's own
      // "event" member does not reach the command. `reworded` then gives it the form under test.
      Json record = reworded({{"candidate", (*theirs)["candidate"]},
                              {"sdpMid", (*theirs)["sdpMid"]},
                              {"sdpMLineIndex", (*theirs)["sdpMLineIndex"]}});
      auto added = harness.invoke("native_peer_ice", {{"id", "call"}, {"candidate", record}});
      ASSERT_TRUE(added.has_value()) << added.error() << " " << record;
      EXPECT_TRUE(added->is_null());
    }
  }

  CommandHarness harness;
  TestPeer peer;
};

// One way of writing a candidate record. The name becomes part of the test's name, so it may hold
// only letters and digits, and no two cases may share one.
struct IceCase {
  const char* name;
  Reworded reworded;
  // Off unless a case asks for it, which is the stricter setting: the peer is then told none of
  // our candidates.
  bool both_ways = false;
};

class PeerIceForms : public PeerIce, public ::testing::WithParamInterface<IceCase> {};

TEST_P(PeerIceForms, ConnectsThroughTrickledCandidatesAlone) {
  // Without both descriptions in place every candidate would be refused, so a failure here must
  // stop the test.
  ASSERT_NO_FATAL_FAILURE(negotiate_without_candidates());
  trickle_until_connected(GetParam().reworded, GetParam().both_ways);
  // The loop above watched our side only; the peer has to report the connection as well.
  ASSERT_TRUE(peer.wait_for(
      [](const Json& e) { return e["event"] == "connection" && e["state"] == "connected"; },
      kLimit));
}

INSTANTIATE_TEST_SUITE_P(
    Records, PeerIceForms,
    ::testing::Values(IceCase{"BothWays", [](Json c) { return c; }, true},
                      IceCase{"AsGiven", [](Json c) { return c; }},
                      // The mid names the section; an index that names none is not read.
                      IceCase{"MidOverAWrongIndex",
                              [](Json c) {
                                // A data call has one section, index 0, so 7 names none and only
                                // the mid can lead to the right one.
                                c["sdpMLineIndex"] = 7;
                                return c;
                              }},
                      IceCase{"EmptyMidIndexDecides",
                              [](Json c) {
                                // The index given by the peer is kept, and it alone has to find
                                // the section.
                                c["sdpMid"] = "";
                                return c;
                              }},
                      // Neither: the empty mid and index 0, the only section of a data call.
                      IceCase{"NeitherMidNorIndex",
                              [](Json c) {
                                // A new object with the candidate line alone, so both other
                                // members are absent and not merely empty.
                                return Json{{"candidate", c["candidate"]}};
                              }},
                      IceCase{"ArrayForm",
                              [](Json c) {
                                // The same record by position: candidate line, mid, then index,
                                // here null so that the mid decides.
                                return Json::array({c["candidate"], c["sdpMid"], nullptr});
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

// Before any remote description no section can be named, by mid or by index alike.
TEST_F(PeerIce, CandidatesBeforeAnyRemoteDescriptionAreRefusedInEveryForm) {
  // The peer starts to gather once it has made its offer, but the offer is deliberately not handed
  // to our side. The candidate line is therefore valid, and only the missing description can be
  // the reason to refuse it.
  peer.send({{"op", "open"}});
  peer.send({{"op", "offer-now"}, {"channel", "office-chat"}});
  auto theirs = peer.wait_for([](const Json& e) { return e["event"] == "candidate"; }, kLimit);
  ASSERT_TRUE(theirs);
  const Json line = (*theirs)["candidate"];
  // By mid, by index, by index with an empty mid, and by neither; all four must fail with the same
  // text.
  const Json forms[] = {
      {{"candidate", line}, {"sdpMid", (*theirs)["sdpMid"]}},
      {{"candidate", line}, {"sdpMLineIndex", 0}},
      {{"candidate", line}, {"sdpMid", ""}, {"sdpMLineIndex", 0}},
      {{"candidate", line}},
  };
  for (const Json& record : forms) {
    auto refused = harness.invoke("native_peer_ice", {{"id", "call"}, {"candidate", record}});
    ASSERT_FALSE(refused.has_value()) << record;
    EXPECT_EQ(refused.error(),
              "an RtcError occurred: Internal - The candidate names no media section of the "
              "remote description.")
        << record;
  }
}

TEST_F(PeerIce, MalformedLinesAreRefusedAndTheCallGoesOn) {
  ASSERT_NO_FATAL_FAILURE(negotiate_without_candidates());
  // A real candidate from the peer supplies valid text to damage, and the mid that makes the
  // section known, so each refusal below is about the line itself.
  auto first = peer.wait_for([](const Json& e) { return e["event"] == "candidate"; }, kLimit);
  ASSERT_TRUE(first);
  const std::string line = (*first)["candidate"];
  const std::string fields = line.substr(0, line.find(" typ "));
  // Each line breaks one rule of the parser: an unknown type, an unknown transport, a port above
  // 65535, a line that ends after "typ" and so has seven fields where eight are needed, and a line
  // without its prefix.
  const std::pair<std::string, std::string> malformed[] = {
      {fields + " typ local", "Unsupported candidate type."},
      {"candidate:1 1 sctp 1 10.231.0.2 9 typ host", "Unsupported transport type."},
      {"candidate:1 1 udp 1 10.231.0.2 70000 typ host", "Invalid value: 70000."},
      {"candidate:1 1 udp 1 10.231.0.2 9 typ", "Expect at least 8 fields."},
      {line.substr(std::string("candidate:").size()), "Expect line: candidate:"},
  };
  for (const auto& [text, reason] : malformed) {
    auto refused = harness.invoke(
        "native_peer_ice",
        {{"id", "call"}, {"candidate", {{"candidate", text}, {"sdpMid", (*first)["sdpMid"]}}}});
    ASSERT_FALSE(refused.has_value()) << text;
    // The message repeats the whole refused line after "a=", then gives the reason, so both parts
    // are compared.
    EXPECT_EQ(refused.error(), "Failed to parse sdp: a=" + text + " - " + reason);
  }
  // The undamaged line is accepted right after the five refusals, and the call can still be
  // brought to a connection.
  auto added = harness.invoke(
      "native_peer_ice",
      {{"id", "call"}, {"candidate", {{"candidate", line}, {"sdpMid", (*first)["sdpMid"]}}}});
  ASSERT_TRUE(added.has_value()) << added.error();
  trickle_until_connected([](Json c) { return c; }, true);
}

}  // namespace
}  // namespace ruvovi::calls
