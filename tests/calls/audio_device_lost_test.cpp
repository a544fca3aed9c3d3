// With no sound server reachable, a call with audio cannot open; a data-only call can.
#include <gtest/gtest.h>

#include "calls/native_peer.hpp"
#include "platform/child_process.hpp"
#include "support/command_harness.hpp"
#include "support/network_namespace.hpp"

namespace ruvovi::calls {
namespace {

TEST(AudioDeviceLost, AudioPeerFailsDataPeerOpens) {
  ASSERT_TRUE(testing::in_test_network_namespace());
  const auto path = Environment::process().get("PATH").value_or("/usr/bin:/bin");
  SpawnOptions stop_server;
  stop_server.program = find_program("pactl", path).value();
  // The server stays up but no client can reach it any more.
  stop_server.args = {"unload-module", "module-native-protocol-unix"};
  stop_server.environment = Environment::process();
  auto child = spawn_child(stop_server);
  ASSERT_TRUE(child.has_value());
  (*child)->wait();

  testing::CommandHarness harness;
  auto args = [](const std::string& id, bool data_only) {
    return Json{{"id", id},
                {"iceServers", Json::array()},
                {"dataOnly", data_only},
                {"events", testing::CommandHarness::channel_arg(1)}};
  };
  EXPECT_EQ(harness.invoke("native_peer_open", args("audio", false)).error(),
            "NotReadableError: native audio device initialization failed");
  EXPECT_EQ(harness.invoke("native_peer_data", {{"id", "audio"}, {"operation", "open"}}).error(),
            "native-peer-missing");  // the id stays free
  EXPECT_TRUE(harness.invoke("native_peer_open", args("data", true)).has_value());
  EXPECT_TRUE(harness
                  .invoke("native_peer_open", {{"id", "data-default"},
                                               {"iceServers", Json::array()},
                                               {"events", testing::CommandHarness::channel_arg(2)}})
                  .error()
                  .starts_with("NotReadableError: "));  // dataOnly absent means false
}

}  // namespace
}  // namespace ruvovi::calls
