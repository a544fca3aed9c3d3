// native_peer_relayed against an independent WebRTC peer, with a TURN server and packet filters
// inside the test's own network namespace; TURN accounts never reach standard error.
#include <gtest/gtest.h>

#include <csignal>

#include "calls/completion.hpp"
#include "calls/native_peer.hpp"
#include "calls/rtc/ice_server_uris.hpp"
#include "calls/stats_members.hpp"
#include "support/command_harness.hpp"
#include "support/stderr_capture.hpp"
#include "support/test_peer.hpp"
#include "support/turn_relay.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using testing::TestPeer;
using testing::TurnAccount;
using testing::TurnServer;

constexpr std::uint64_t kRelayChannel = 5;
// What a loaded two-core machine may need for any one step of a call.
constexpr auto kRelayLimit = std::chrono::milliseconds(120s);
using Ends = std::pair<std::string, std::string>;

// Without an account the list is empty, so that end is given no TURN server and cannot gather a
// relay candidate.
Json servers_for(const std::optional<TurnAccount>& account) {
  if (!account) return Json::array();
  return Json::array({{{"urls", Json::array({TurnServer::url()})},
                       {"username", account->username},
                       {"credential", account->credential}}});
}

// An entry must match in both type and id. When none does, the result is a null value, which
// selected_types uses to tell that no pair is selected.
Json find_object(const Json& report, const std::string& type, const std::string& id) {
  for (const Json& object : report) {
    if (stats_text(object, "type") == type && stats_text(object, "id") == id) return object;
  }
  return nullptr;
}

// The selected pair's candidate types, local end first; empty while no pair is selected.
Ends selected_types(const Json& report) {
  // Follows the ids from entry to entry: the transport names its selected pair, the pair names its
  // two candidates, and each of those holds its type. A direct call gives "host" and "host".
  for (const Json& transport : report) {
    if (stats_text(transport, "type") != "transport") continue;
    const Json pair =
        find_object(report, "candidate-pair", stats_text(transport, "selectedCandidatePairId"));
    // A transport may be listed before it has a selected pair; the search then goes on with the
    // next one.
    if (pair.is_null()) continue;
    return {
        stats_text(find_object(report, "local-candidate", stats_text(pair, "localCandidateId")),
                   "candidateType"),
        stats_text(find_object(report, "remote-candidate", stats_text(pair, "remoteCandidateId")),
                   "candidateType")};
  }
  return {};
}

class PeerRelay : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no call is tried with unsuitable
  // relay ports.
  void SetUp() override { ASSERT_TRUE(testing::relay_ports_outside_ephemeral_range()); }

  void TearDown() override {
    // The peer goes first, so that what it writes while ending is still captured; only then is the
    // capture finished and searched.
    peer.reset();
    const std::string written = captured.finish();
    for (const std::string& secret : secrets) {
      EXPECT_EQ(written.find(secret), std::string::npos) << "a TURN account reached stderr";
    }
  }

  // Our gathered offer with `ours`, the peer's gathered answer with `theirs`, connected.
  void call(const std::optional<TurnAccount>& ours, const std::optional<TurnAccount>& theirs,
            const std::string& their_policy = "all") {
    // The secrets are noted before anything is opened, so TearDown can look for them even if the
    // call fails halfway.
    for (const auto& account : {ours, theirs}) {
      if (!account) continue;
      // Plain, and escaped as they go to webrtcbin.
      const auto uris =
          rtc::ice_server_uris({{{TurnServer::url()}, account->username, account->credential}});
      // Three texts for each account: the name, the credential and the full escaped address. A
      // search for the plain forms alone could miss a logged address in which characters such as
      // "@" are escaped.
      secrets.insert(secrets.end(), {account->username, account->credential, uris.turn.at(0)});
    }
    ASSERT_TRUE(harness.invoke("native_peer_open",
                               {{"id", "call"},
                                {"iceServers", servers_for(ours)},
                                {"dataOnly", true},
                                {"events", CommandHarness::channel_arg(kRelayChannel)}}));
    // The data channel must exist before the offer, since in a data-only call it is what gives the
    // offer a section to connect.
    ASSERT_TRUE(harness.invoke("native_peer_data", {{"id", "call"}, {"operation", "open"}}));
    // Gathering finishes before the offer is returned, so the candidates travel inside the
    // descriptions and nothing is trickled in these tests.
    auto offer = harness.invoke("native_peer_sdp",
                                {{"id", "call"}, {"operation", "offer"}, {"gather", true}});
    ASSERT_TRUE(offer.has_value()) << offer.error();
    // With the policy "relay" the peer uses relayed candidates only; "all" lets it use direct ones
    // too.
    peer->send({{"op", "open"}, {"iceServers", servers_for(theirs)}, {"policy", their_policy}});
    peer->send({{"op", "answer"}, {"sdp", (*offer)["sdp"]}});
    auto answer = peer->wait_event("answer", kRelayLimit);
    ASSERT_TRUE(answer);
    auto applied =
        harness.invoke("native_peer_sdp", {{"id", "call"},
                                           {"operation", "remote"},
                                           {"sdp", {{"type", "answer"}, {"sdp", (*answer)["sdp"]}}},
                                           {"gather", false}});
    ASSERT_TRUE(applied.has_value()) << applied.error();
    ASSERT_TRUE(harness.wait_channel(
        kRelayChannel,
        [](const Json& e) { return e["type"] == "connection" && e["state"] == "connected"; },
        kRelayLimit));
  }

  // Our statistics once a pair is selected.
  Json selected_report() {
    // Asks the connection itself for statistics, so the tests can compare the answer of
    // native_peer_relayed with the candidate types it should rest on.
    auto peer_record = *get_open_peer(*harness.calls, "call");
    const auto deadline = std::chrono::steady_clock::now() + kRelayLimit;
    for (;;) {
      std::promise<Result<Json>> got;
      peer_record->connection->get_stats(
          [&](Result<Json> report) { got.set_value(std::move(report)); });
      // Blocks until the report is there, which also keeps `got` alive for the callback that
      // refers to it.
      Result<Json> report = got.get_future().get();
      EXPECT_TRUE(report.has_value());
      // The statistics may name the pair a little later than the connected event, hence the
      // repeated requests. A failed request ends the loop with a null value.
      if (!report || !selected_types(*report).first.empty()) return report.value_or(Json());
      // Gives back the last report without a pair; the caller's comparison of types then fails.
      if (std::chrono::steady_clock::now() > deadline) return *report;
      std::this_thread::sleep_for(10ms);
    }
  }

  Result<Json> relayed() { return harness.invoke("native_peer_relayed", {{"id", "call"}}); }

  testing::StderrCapture captured;  // before the peer, which writes to the same stderr
  // Filled by call() and read in TearDown, so a test that makes no call has nothing to look for.
  std::vector<std::string> secrets;
  CommandHarness harness;
  std::unique_ptr<TestPeer> peer = std::make_unique<TestPeer>();
};

// The name holds "@" and the credential "+", "/" and "=", characters with a meaning of their own
// in an address, so the account works only if they are escaped properly.
const TurnAccount kAtAccount{"ruvovi@office.test", "s3cret+/=word"};

TEST_F(PeerRelay, DirectPathIsNotRelayedEvenWithATurnServerAtHand) {
  // Started before the call, because both ends gather from it while their descriptions are made.
  TurnServer turn(kAtAccount);
  call(kAtAccount, kAtAccount);
  EXPECT_EQ(selected_types(selected_report()), Ends("host", "host"));
  EXPECT_EQ(relayed(), Json(false));
}

TEST_F(PeerRelay, PeerThatOnlyRelays) {
  const TurnAccount theirs{"peer", "peer-password"};
  TurnServer turn(theirs);
  // Our side has no TURN server, so the relay can only be at the remote end; the check must count
  // that as relayed too.
  call(std::nullopt, theirs, "relay");
  EXPECT_EQ(selected_types(selected_report()).second, "relay");
  EXPECT_EQ(relayed(), Json(true));
}

// The check keeps answering when the other end vanishes, and every check settles when the peer
// closes under them.
TEST_F(PeerRelay, OtherEndVanishingThenClosing) {
  call(std::nullopt, std::nullopt);
  // SIGKILL leaves the peer no chance to say goodbye, so our side still counts as open and must
  // answer as before.
  peer->signal(SIGKILL);
  EXPECT_EQ(relayed(), Json(false));
  std::vector<std::future<Result<Json>>> checks;
  // Twenty checks are started without waiting for any, so the close that follows can meet them at
  // different stages.
  for (int i = 0; i < 20; ++i)
    checks.push_back(harness.start("native_peer_relayed", {{"id", "call"}}));
  harness.invoke("native_peer_close", {{"id", "call"}});
  for (auto& check : checks) {
    ASSERT_EQ(check.wait_for(kRelayLimit), std::future_status::ready);
    Result<Json> outcome = check.get();
    // What a check returns depends on how far it had come when the peer closed: an answer, a
    // closed peer, a cancelled request or a closed connection. It must not stay pending or report
    // a relay.
    if (outcome) {
      EXPECT_EQ(*outcome, Json(false));
    } else {
      EXPECT_TRUE(outcome.error() == "native-peer-closed" ||
                  outcome.error() == "an RtcError occurred: Internal - get_stats cancelled" ||
                  outcome.error() ==
                      "an RtcError occurred: InvalidState - The peer connection is closed.")
          << outcome.error();
    }
  }
  EXPECT_EQ(relayed().error(), "native-peer-closed");
}

struct AccountCase {
  const char* name;
  // A function and not a value, so that a time-limited account is made when its test runs and not
  // when the tests are registered.
  std::function<TurnAccount()> account;
  std::string static_secret;
};

class PeerRelayAccounts : public PeerRelay, public ::testing::WithParamInterface<AccountCase> {};

// Direct traffic between the peers dropped: they meet at a relay, ours the better pair.
TEST_P(PeerRelayAccounts, OnlyThroughTheRelay) {
  const TurnAccount account = GetParam().account();
  TurnServer turn(account, GetParam().static_secret);
  // Set after the server has started and before the call, so the direct path is already shut when
  // the two ends begin to look for one.
  testing::allow_only_turn_traffic();
  call(account, account);
  // Only our end is compared, since the peer's candidate in the chosen pair may be of another
  // type.
  EXPECT_EQ(selected_types(selected_report()).first, "relay");
  EXPECT_EQ(relayed(), Json(true));
}

// The time-limited case uses the same secret twice, once to make the account and once for the
// server; the two must agree or the server would refuse the account.
INSTANTIATE_TEST_SUITE_P(
    Accounts, PeerRelayAccounts,
    ::testing::Values(AccountCase{"UserNameWithAt", [] { return kAtAccount; }, ""},
                      AccountCase{
                          "TimeLimited",
                          [] { return testing::time_limited_account("ruvovi", "office-secret"); },
                          "office-secret"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ruvovi::calls
