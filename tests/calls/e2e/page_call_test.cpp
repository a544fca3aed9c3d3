// From the page: a data call through the real window, its bridge and Channel, against an
// independent WebRTC peer, inside the test's own network namespace with its own X server,
// session bus and sound server.
#include <gtest/gtest.h>

#include "app/e2e/app_process.hpp"
#include "support/network_namespace.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;

TEST(PageCall, DataCallAndOfficeChatBothWays) {
  ASSERT_TRUE(testing::in_test_network_namespace());
  testing::TestHome home;
  testing::TestPeer peer;
  testing::AppProcess app(RUVOVI_CALLS_E2E_BINARY, home.environment());
  ASSERT_TRUE(app.report("ready", 60s)) << "the page did not load";

  app.run("call");
  auto offer = app.report("offer", 30s);
  ASSERT_TRUE(offer);
  const Json& sdp = (*offer)["value"];
  ASSERT_EQ(sdp["type"], "offer");
  ASSERT_NE(sdp["sdp"].get<std::string>().find("a=candidate:"), std::string::npos);

  peer.send({{"op", "open"}});
  peer.send({{"op", "answer"}, {"sdp", sdp["sdp"]}});
  auto answer = peer.wait_event("answer");
  ASSERT_TRUE(answer);
  app.run("answer:" + Json((*answer)["sdp"]).dump());

  auto connected = app.report("connected", 30s);
  ASSERT_TRUE(connected);
  const Json& events = (*connected)["value"]["events"];
  EXPECT_GT((*connected)["value"]["ice"].get<int>(), 0);
  std::vector<std::string> seen;
  for (const Json& e : events)
    seen.push_back(e["type"].get<std::string>() + ":" + e.value("state", ""));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "dataState:connecting");
  EXPECT_NE(std::find(seen.begin(), seen.end(), "connection:connected"), seen.end());
  EXPECT_EQ(seen.back(), "dataState:open");
  std::printf("connected from the page in %.1f ms\n",
              (*connected)["value"]["connectedMs"].get<double>());

  ASSERT_TRUE(
      peer.wait_for([](const Json& e) { return e["event"] == "channel" && e["state"] == "open"; }));
  auto got = peer.wait_event("message");
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["text"], "ciao dalla pagina");
  peer.send({{"op", "send"}, {"text", "ciao dal peer ✓"}});
  auto chat = app.report("chat", 20s);
  ASSERT_TRUE(chat);
  EXPECT_EQ((*chat)["value"], "ciao dal peer ✓");
  auto closed = app.report("closed", 20s);
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["value"], "native-peer-closed");
}

}  // namespace
}  // namespace ruvovi::calls
