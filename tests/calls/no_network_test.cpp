// With no usable network interface (only loopback, which ICE skips), a gathered description
// cannot be made: the command fails once gathering ends, and the local description stays.
#include <gtest/gtest.h>

#include "platform/child_process.hpp"
#include "support/command_harness.hpp"
#include "support/network_namespace.hpp"

namespace ruvovi::calls {
namespace {

void ip_link_down(const std::string& name) {
  const auto path = Environment::process().get("PATH").value_or("/usr/sbin:/usr/bin:/sbin:/bin");
  SpawnOptions options;
  options.program = find_program("ip", path + ":/usr/sbin:/sbin").value();
  options.args = {"link", "set", name, "down"};
  options.environment = Environment::process();
  auto child = spawn_child(options);
  ASSERT_TRUE(child.has_value()) << child.error();
  ASSERT_TRUE((*child)->wait().success());
}

TEST(NoNetwork, GatheredOfferFailsWithoutCandidates) {
  ASSERT_TRUE(testing::in_test_network_namespace());
  ip_link_down("rvcall0");
  ip_link_down("rvcall1");
  testing::CommandHarness harness;
  ASSERT_TRUE(
      harness.invoke("native_peer_open", {{"id", "call"},
                                          {"iceServers", Json::array()},
                                          {"dataOnly", true},
                                          {"sfu", true},
                                          {"events", testing::CommandHarness::channel_arg(1)}}));
  ASSERT_TRUE(harness.invoke("native_peer_data", {{"id", "call"}, {"operation", "open"}}));
  auto gathered =
      harness.invoke("native_peer_sdp", {{"id", "call"}, {"operation", "offer"}, {"gather", true}});
  ASSERT_FALSE(gathered.has_value());
  EXPECT_EQ(gathered.error(), "Nessun candidato di rete disponibile per la chiamata");
  // The offer stayed applied: a second offer in have-local-offer is still possible, an answer
  // is not.
  auto answer = harness.invoke("native_peer_sdp",
                               {{"id", "call"}, {"operation", "answer"}, {"gather", false}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with("an RtcError occurred: ")) << answer.error();
  EXPECT_TRUE(harness.channel_events(1).size() == 1u);  // only the channel's "connecting"
}

}  // namespace
}  // namespace ruvovi::calls
