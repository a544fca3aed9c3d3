// Several STUN servers, some of them down: the call gathers a reflexive candidate through the
// first one that answers, and connects to an independent WebRTC peer.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <sstream>

#include "calls/sdp/sdp_lines.hpp"
#include "support/command_harness.hpp"
#include "support/stun_responder.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::closed_stun_port;
using testing::CommandHarness;
using testing::kStunAddress;
using testing::StunResponder;
using testing::TestPeer;

constexpr std::uint64_t kStunChannel = 5;
constexpr auto kStunLimit = std::chrono::milliseconds(120s);

// How far each reflexive candidate's port lies from its base's: which server mapped it.
std::vector<int> reflexive_port_shifts(const std::string& sdp) {
  std::vector<int> shifts;
  for (std::string_view line : sdp_lines(sdp)) {
    if (!line.starts_with("a=candidate:") || line.find(" typ srflx ") == std::string_view::npos)
      continue;
    std::istringstream words{std::string(line)};
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    // candidate:f component transport priority address port typ srflx raddr a rport p
    if (w.size() < 12 || w[8] != "raddr" || w[10] != "rport") continue;
    shifts.push_back(std::stoi(w[5]) - std::stoi(w[11]));
  }
  return shifts;
}

struct Servers {
  StunResponder silent{StunResponder::Mode::Silent, 0};
  StunResponder first{StunResponder::Mode::Answers, 1};
  StunResponder second{StunResponder::Mode::Answers, 2};
  std::string closed =
      std::string("stun:") + kStunAddress + ":" + std::to_string(closed_stun_port());
};

struct StunCase {
  const char* name;
  std::function<Json(const Servers&)> ice_servers;
  // Port shift of the server whose reflexive candidates the offer must carry.
  int chosen_shift;
};

class StunServers : public ::testing::TestWithParam<StunCase> {
 protected:
  CommandHarness harness;
  TestPeer peer;
  Servers servers;
};

TEST_P(StunServers, TheFirstServerThatAnswersGivesTheReflexiveCandidates) {
  ASSERT_TRUE(
      harness.invoke("native_peer_open", {{"id", "call"},
                                          {"iceServers", GetParam().ice_servers(servers)},
                                          {"dataOnly", true},
                                          {"events", CommandHarness::channel_arg(kStunChannel)}}));
  ASSERT_TRUE(harness.invoke("native_peer_data", {{"id", "call"}, {"operation", "open"}}));
  auto offer =
      harness.invoke("native_peer_sdp", {{"id", "call"}, {"operation", "offer"}, {"gather", true}});
  ASSERT_TRUE(offer.has_value()) << offer.error();
  const std::string sdp = (*offer)["sdp"];
  const std::vector<int> shifts = reflexive_port_shifts(sdp);
  ASSERT_FALSE(shifts.empty()) << sdp << "requests: " << servers.first.requests() << " "
                               << servers.second.requests() << " " << servers.silent.requests();
  for (int shift : shifts) EXPECT_EQ(shift, GetParam().chosen_shift) << sdp;

  peer.send({{"op", "open"}});
  peer.send({{"op", "answer"}, {"sdp", sdp}});
  auto answer = peer.wait_event("answer", kStunLimit);
  ASSERT_TRUE(answer);
  auto applied =
      harness.invoke("native_peer_sdp", {{"id", "call"},
                                         {"operation", "remote"},
                                         {"sdp", {{"type", "answer"}, {"sdp", (*answer)["sdp"]}}},
                                         {"gather", false}});
  ASSERT_TRUE(applied.has_value()) << applied.error();
  EXPECT_TRUE(harness.wait_channel(
      kStunChannel, [](const Json& e) { return e["type"] == "dataState" && e["state"] == "open"; },
      kStunLimit));
}

Json urls(std::vector<std::string> list) { return Json::array({{{"urls", std::move(list)}}}); }

INSTANTIATE_TEST_SUITE_P(
    Lists, StunServers,
    ::testing::Values(StunCase{"RefusedThenAnswering",
                               [](const Servers& s) {
                                 return urls({s.closed, s.first.url()});
                               },
                               1},
                      StunCase{"SilentThenAnswering",
                               [](const Servers& s) {
                                 return urls({s.silent.url(), s.second.url()});
                               },
                               2},
                      // Several entries, one URL each, and both down before the one that answers.
                      StunCase{"AcrossEntries",
                               [](const Servers& s) {
                                 return Json::array({{{"urls", {s.closed}}},
                                                     {{"urls", {s.silent.url()}}},
                                                     {{"urls", {s.second.url(), s.first.url()}}}});
                               },
                               2},
                      StunCase{"BothAnswerTheFirstWins",
                               [](const Servers& s) {
                                 return urls({s.first.url(), s.second.url()});
                               },
                               1},
                      // No STUN over TLS: the server is asked over UDP at the same address.
                      StunCase{"StunsAskedOverUdp",
                               [](const Servers& s) {
                                 return urls({s.closed, s.second.url("stuns")});
                               },
                               2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ruvovi::calls
