// From the page: a data call through the real window, its bridge and Channel, against an
// independent WebRTC peer, inside the test's own network namespace with its own X server,
// session bus and sound server; and a track snapshot and the permission answers, as the page
// receives them; a call whose media the page receives; and send slots declared, negotiated
// and stopped from the page.
#include <gtest/gtest.h>

#include "app/e2e/app_process.hpp"
#include "e2e/page_offer.hpp"
#include "support/network_namespace.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;

// The page offers, the peer answers, text crosses both ways, and the page then closes the call.
// Each wait takes up a step that the one before it made possible, so the order of the sends and
// reports matters.
TEST(PageCall, DataCallAndOfficeChatBothWays) {
  // Asserted before anything else is made, so outside the namespace neither the peer nor the
  // application starts.
  ASSERT_TRUE(testing::in_test_network_namespace());
  // Declared first and therefore destroyed last, after the application that was given its
  // environment.
  testing::TestHome home;
  testing::TestPeer peer;
  testing::AppProcess app(RUVOVI_CALLS_E2E_BINARY, home.environment());
  // Scenarios are sent only after this report, since a page that has not loaded could not hear the
  // event that carries them.
  ASSERT_TRUE(app.report("ready", 60s)) << "the page did not load";

  app.run("call");
  auto offer = app.report("offer", 30s);
  ASSERT_TRUE(offer);
  const Json& sdp = (*offer)["value"];
  ASSERT_EQ(sdp["type"], "offer");
  // The candidates must already be inside the offer: the SDP text is all this test hands to the
  // peer.
  ASSERT_NE(sdp["sdp"].get<std::string>().find("a=candidate:"), std::string::npos);

  peer.send({{"op", "open"}});
  peer.send({{"op", "answer"}, {"sdp", sdp["sdp"]}});
  auto answer = peer.wait_event("answer");
  ASSERT_TRUE(answer);
  // The application reads its input by the line, and an SDP has many. Dumping it as a JSON string
  // escapes the line breaks, so the whole answer fits in one "run" line.
  app.run("answer:" + Json((*answer)["sdp"]).dump());

  auto connected = app.report("connected", 30s);
  ASSERT_TRUE(connected);
  const Json& events = (*connected)["value"]["events"];
  EXPECT_GT((*connected)["value"]["ice"].get<int>(), 0);
  std::vector<std::string> seen;
  // Flattens each event to "type:state", such as "connection:connected"; an event without a state
  // ends at the colon.
  for (const Json& e : events)
    seen.push_back(e["type"].get<std::string>() + ":" + e.value("state", ""));
  ASSERT_FALSE(seen.empty());
  // Only the first and last events are fixed. The connected state may fall anywhere between them,
  // as other events can be mixed in.
  EXPECT_EQ(seen.front(), "dataState:connecting");
  EXPECT_NE(std::find(seen.begin(), seen.end(), "connection:connected"), seen.end());
  EXPECT_EQ(seen.back(), "dataState:open");
  // Printed for information only; no limit is checked, so a slow machine does not fail the test.
  std::printf("connected from the page in %.1f ms\n",
              (*connected)["value"]["connectedMs"].get<double>());

  ASSERT_TRUE(
      peer.wait_for([](const Json& e) { return e["event"] == "channel" && e["state"] == "open"; }));
  auto got = peer.wait_event("message");
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["text"], "ciao dalla pagina");
  // The check mark takes several bytes in UTF-8, so this also tests that text beyond ASCII arrives
  // whole.
  peer.send({{"op", "send"}, {"text", "ciao dal peer ✓"}});
  auto chat = app.report("chat", 20s);
  ASSERT_TRUE(chat);
  EXPECT_EQ((*chat)["value"], "ciao dal peer ✓");
  auto diagnostics = app.report("diagnostics", 20s);
  ASSERT_TRUE(diagnostics);
  const Json& snapshot = (*diagnostics)["value"];
  // Asserted, not just expected, because the lines below index the first peer.
  ASSERT_EQ(snapshot["peers"].size(), 1u) << snapshot.dump();
  EXPECT_EQ(snapshot["peers"][0]["id"], "page-call");
  EXPECT_EQ(snapshot["peers"][0]["connection"], "Connected");
  EXPECT_EQ(snapshot["peers"][0]["slots"], Json::array());  // a data call has none
  // A data call must not take hold of the audio device; the receiving test below expects one
  // owner.
  EXPECT_EQ(snapshot["audio"]["owners"], 0);
  auto closed = app.report("closed", 20s);
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["value"], "native-peer-closed");
}

TEST(PageCall, SnapshotAndPermissionsFromThePage) {
  ASSERT_TRUE(testing::in_test_network_namespace());
  testing::TestHome home;
  testing::AppProcess app(RUVOVI_CALLS_E2E_BINARY, home.environment());
  ASSERT_TRUE(app.report("ready", 60s)) << "the page did not load";
  app.run("media");
  auto media = app.report("media", 40s);
  ASSERT_TRUE(media);
  const Json& value = (*media)["value"];
  EXPECT_EQ(value["before"], "media-track-ended");
  EXPECT_TRUE(value["arrayBuffer"].get<bool>());
  EXPECT_EQ(value["emptyBytes"], 0);
  EXPECT_EQ(value["width"], 322);
  EXPECT_EQ(value["height"], 182);
  const Json& centre = value["centre"];
  // The synthetic track is filled with magenta, 255, 0, 255. The limits leave some room because
  // the frame is stored as I420 and converted back to RGB.
  EXPECT_GT(centre[0].get<int>(), 230);
  EXPECT_LT(centre[1].get<int>(), 25);
  EXPECT_GT(centre[2].get<int>(), 230);
  // The same status is expected before and after, so asking for permission must not change what is
  // reported.
  EXPECT_EQ(value["statusBefore"], Json::parse("[2,2,4]"));
  EXPECT_EQ(value["statusAfter"], Json::parse("[2,2,4]"));
  const Json& answers = value["answers"];
  // The first three requests are answered with a number and the last three are refused with a
  // text. The size is asserted because all six are indexed below.
  ASSERT_EQ(answers.size(), 6u);
  EXPECT_EQ(answers[0], 4);
  EXPECT_EQ(answers[1], 2);
  EXPECT_EQ(answers[2], 2);
  // Only the start is compared: it names the argument and the command, and what follows the colon
  // is left open.
  const std::string refused = "invalid args `kind` for command `request_media_permission`: ";
  for (std::size_t i = 3; i < 6; ++i) {
    // Reading a number as a string would throw, so the type is asserted first.
    ASSERT_TRUE(answers[i].is_string()) << answers[i];
    EXPECT_TRUE(answers[i].get<std::string>().starts_with(refused)) << answers[i];
  }
}

// The page answers the test peer's audio and video offer and draws a received frame.
TEST(PageCall, ThePageReceivesTracksAndDrawsAFrame) {
  ASSERT_TRUE(testing::in_test_network_namespace());
  testing::TestHome home;
  testing::TestPeer peer;
  testing::AppProcess app(RUVOVI_CALLS_E2E_BINARY, home.environment());
  ASSERT_TRUE(app.report("ready", 60s)) << "the page did not load";
  peer.send({{"op", "open"}});
  // The media must be added before the offer is asked for, or the offer would not describe it. The
  // "sending" event returns the peer's track ids by kind, which are needed again below.
  peer.send({{"op", "send-media"},
             {"video", {{"width", 320}, {"height", 240}, {"color", {220, 40, 60}}}},
             {"audio", {{"frequency", 440}}}});
  auto sending = peer.wait_event("sending");
  ASSERT_TRUE(sending);
  peer.send({{"op", "offer"}});
  auto offer = peer.wait_event("offer");
  ASSERT_TRUE(offer);
  app.run("their-offer:" + Json((*offer)["sdp"]).dump());
  auto answer = app.report("their-answer", 30s);
  ASSERT_TRUE(answer) << app.report("error", 1s).value_or(Json()).dump();
  peer.send({{"op", "remote"}, {"sdp", (*answer)["value"]}});

  auto received = app.report("received", 60s);
  ASSERT_TRUE(received) << app.report("error", 1s).value_or(Json()).dump();
  const Json& value = (*received)["value"];
  std::vector<std::string> kinds;
  for (const Json& e : value["tracks"]) {
    kinds.push_back(e["track"]["kind"]);
    // The kind just pushed is the key to the peer's own track id. The page sees that id behind the
    // call's id, as "page-receive:" and then the peer's id.
    EXPECT_EQ(e["track"]["id"], "page-receive:" + (*sending)[kinds.back()].get<std::string>());
  }
  // The tracks may arrive in either order, so the kinds are sorted before comparing.
  std::ranges::sort(kinds);
  EXPECT_EQ(kinds, (std::vector<std::string>{"audio", "video"}));
  EXPECT_TRUE(value["arrayBuffer"].get<bool>());
  EXPECT_EQ(value["width"], 320);
  EXPECT_EQ(value["height"], 240);
  const Json& centre = value["centre"];
  // The colour went through a lossy video codec, so each channel may be off by 16: red passes from
  // 204 to 236.
  EXPECT_NEAR(centre[0].get<int>(), 220, 16);
  EXPECT_NEAR(centre[1].get<int>(), 40, 16);
  EXPECT_NEAR(centre[2].get<int>(), 60, 16);

  // Diagnostics asked from the page during the call: the peer, its two receiving slots and
  // the video it decoded.
  const Json& snapshot = value["diagnostics"];
  ASSERT_EQ(snapshot["peers"].size(), 1u) << snapshot.dump();
  const Json& call = snapshot["peers"][0];
  EXPECT_EQ(call["id"], "page-receive");
  EXPECT_EQ(call["connection"], "Connected");
  // Both slots only receive, so the sender flag is null, not false.
  EXPECT_EQ(
      call["slots"].dump(),
      R"j([{"direction":"Some(RecvOnly)","mid":"0","receiverEnabled":true,"senderEnabled":null},)j"
      R"j({"direction":"Some(RecvOnly)","mid":"1","receiverEnabled":true,"senderEnabled":null}])j");
  bool decoded = false;
  for (const Json& summary : call["media"]) {
    // The list mixes summary types with different members. The type is tested first, so that
    // "kind" and "frames" are looked up only in inbound summaries, which have them; a const lookup
    // of a missing key is undefined.
    decoded = decoded || (summary["type"] == "inbound" && summary["kind"] == "video" &&
                          summary["frames"].get<int>() > 0 && summary["width"] == 320 &&
                          summary["height"] == 240);
  }
  EXPECT_TRUE(decoded) << call["media"].dump();
  EXPECT_EQ(snapshot["audio"]["owners"], 1) << snapshot["audio"];
}

// Two slots are negotiated under the page's names for them, and one is then stopped while the
// other keeps its mid.
TEST(PageCall, PlaceholderSlotsNegotiateAndStopFromThePage) {
  ASSERT_TRUE(testing::in_test_network_namespace());
  testing::TestHome home;
  testing::TestPeer peer;
  testing::AppProcess app(RUVOVI_CALLS_E2E_BINARY, home.environment());
  ASSERT_TRUE(app.report("ready", 60s)) << "the page did not load";
  app.run("send-slots");
  ASSERT_TRUE(testing::answer_page_offer(app, peer, "send-offer", "send-answer:"));
  auto stopped = app.report("send-stopped", 30s);
  ASSERT_TRUE(stopped) << app.report("error", 1s).value_or(Json()).dump();
  const Json& value = (*stopped)["value"];
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(value["mids"], (Json{{"camera", "video0"}, {"mic", "audio1"}}));
  EXPECT_EQ(value["stopped"], Json::array({"video0"}));
  // After the camera's slot stops, the microphone stays at "audio1" and is not renumbered.
  EXPECT_EQ(value["after"], (Json{{"mic", "audio1"}}));
}

}  // namespace
}  // namespace ruvovi::calls
