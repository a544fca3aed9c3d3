// Calls with Debian's chromium on the other side, driven through the dispatcher as the page
// drives them, inside the test's own network namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "calls/sdp/sdp_lines.hpp"
#include "support/command_harness.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using testing::CommandHarness;
using testing::TestPeer;

// The number given to native_peer_open as "events" and then used for each wait on and read of that
// peer's events, so both uses have to agree.
constexpr std::uint64_t kChromiumChannel = 3;

// The returned predicate owns copies of both strings, so it outlives the arguments. The type is
// tested first, so "state" is looked up only on events of the wanted type.
auto event_with_state(const std::string& type, const std::string& state) {
  return [type, state](const Json& e) { return e["type"] == type && e["state"] == state; };
}

// What one m-line of an offer carries; codec names in payload order.
struct Section {
  std::string kind;
  std::vector<std::string> codecs;
  // Tells apart what `codecs` can't: six H264 entries there are six payload types here, and an rtx
  // type can be traced to the codec it repairs.
  std::map<std::string, std::string> codec_of;  // payload type → codec name
  std::map<std::string, std::string> rtx_for;   // rtx payload type → the one it repairs
  std::vector<std::string> addresses;           // of its candidates
};

// Goes through the description once and gives each attribute line to the latest m-line seen, so
// the order of the lines decides which section owns them. Other attributes are ignored.
std::vector<Section> sections_of(const std::string& sdp) {
  std::vector<Section> sections;
  for (std::string_view line : sdp_lines(sdp)) {
    if (line.starts_with("m=")) {
      // For "m=audio 9 ..." the space is at 7, and 7 - 2 leaves the five letters "audio".
      sections.push_back({std::string(line.substr(2, line.find(' ') - 2)), {}, {}, {}, {}});
    } else if (sections.empty()) {
      // Session-level lines come before the first m-line; without this the branches below would
      // call back() on an empty vector.
      continue;
    } else if (line.starts_with("a=rtpmap:")) {
      // In "a=rtpmap:111 opus/48000/2" the space is at 12 and the first slash at 17: 12 - 9 gives
      // the three digits "111", 17 - 12 - 1 the four letters "opus". Clock rate and channels are
      // dropped.
      const auto space = line.find(' ');
      const std::string type(line.substr(9, space - 9));
      const std::string name(line.substr(space + 1, line.find('/') - space - 1));
      sections.back().codecs.push_back(name);
      sections.back().codec_of[type] = name;
    } else if (line.starts_with("a=fmtp:") && line.find(" apt=") != std::string_view::npos) {
      // "a=fmtp:97 apt=96" gives rtx_for["97"] = "96". The value runs to the end of the line, so
      // it is a bare payload type only while apt is the last parameter.
      const std::string type(line.substr(7, line.find(' ') - 7));
      sections.back().rtx_for[type] = line.substr(line.find(" apt=") + 5);
    } else if (line.starts_with("a=candidate:")) {
      std::istringstream fields{std::string(line)};
      std::string field;
      for (int skipped = 0; skipped < 5; ++skipped) fields >> field;  // the fifth is the address
      sections.back().addresses.push_back(field);
    }
  }
  return sections;
}

// The harness is our side and TestPeer the browser; the tests carry the descriptions between them
// by hand. A failed ASSERT only leaves the helper it is in, so the tests wrap these helpers in
// ASSERT_NO_FATAL_FAILURE to stop there too.
class ChromiumCall : public ::testing::Test {
 protected:
  Result<Json> invoke(const std::string& name, Json args) {
    return harness.invoke(name, std::move(args));
  }

  void open_peer(bool data_only) {
    auto opened =
        invoke("native_peer_open", {{"id", "call"},
                                    {"iceServers", Json::array()},
                                    {"dataOnly", data_only},
                                    {"events", CommandHarness::channel_arg(kChromiumChannel)}});
    ASSERT_TRUE(opened.has_value()) << opened.error();
    chromium.send({{"op", "open"}});
  }

  // "offer" and "answer" pass no description and get one back; "remote" passes one as {type, sdp}.
  // Candidates travel inside the descriptions, as these tests never send one separately, hence
  // "gather".
  Result<Json> sdp(const std::string& operation, Json description = nullptr) {
    return invoke("native_peer_sdp", {{"id", "call"},
                                      {"operation", operation},
                                      {"sdp", std::move(description)},
                                      {"gather", true}});
  }

  void wait_connected() {
    ASSERT_TRUE(harness.wait_channel(kChromiumChannel, event_with_state("connection", "connected")))
        << Json(harness.channel_events(kChromiumChannel)).dump();
  }

  // Both ends must report the channel open before either sends, since each learns of it on its
  // own. The check mark makes the text more than ASCII, so a wrong encoding in either direction
  // shows.
  void chat_both_ways() {
    ASSERT_TRUE(harness.wait_channel(kChromiumChannel, event_with_state("dataState", "open")));
    ASSERT_TRUE(chromium.wait_for(
        [](const Json& e) { return e["event"] == "channel" && e["state"] == "open"; }));
    auto sent =
        invoke("native_peer_data", {{"id", "call"}, {"operation", "send"}, {"text", "ciao ✓"}});
    ASSERT_TRUE(sent.has_value()) << sent.error();
    auto got = chromium.wait_event("message");
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["text"], "ciao ✓");

    chromium.send({{"op", "send"}, {"text", "ciao dal browser ✓"}});
    ASSERT_TRUE(harness.wait_channel(kChromiumChannel, [](const Json& e) {
      return e["type"] == "dataMessage" && e["text"] == "ciao dal browser ✓";
    })) << Json(harness.channel_events(kChromiumChannel)).dump();
  }

  // The order matters: our channel is opened before the offer is made, the browser answers that
  // very offer, and only after its answer is applied can the connection come up.
  void connect_with_our_data_offer() {
    open_peer(true);
    ASSERT_TRUE(invoke("native_peer_data", {{"id", "call"}, {"operation", "open"}}).has_value());
    auto offer = sdp("offer");
    ASSERT_TRUE(offer.has_value()) << offer.error();
    chromium.send({{"op", "answer"}, {"sdp", (*offer)["sdp"]}});
    auto answer = chromium.wait_event("answer");
    ASSERT_TRUE(answer);
    auto applied = sdp("remote", {{"type", "answer"}, {"sdp", (*answer)["sdp"]}});
    ASSERT_TRUE(applied.has_value()) << applied.error();
    wait_connected();
  }

  // Declared before the browser, so destroyed after it: the harness is still there while the
  // browser's side is taken down.
  CommandHarness harness;
  TestPeer chromium{testing::kChromiumPeerScript};
};

TEST_F(ChromiumCall, DataOnlyCallWithOurOffer) {
  ASSERT_NO_FATAL_FAILURE(connect_with_our_data_offer());
  ASSERT_NO_FATAL_FAILURE(chat_both_ways());

  // The pair chromium chose joins the namespace's own two addresses.
  chromium.send({{"op", "stats"}});
  auto stats = chromium.wait_event("stats");
  ASSERT_TRUE(stats);
  const Json& pair = (*stats)["summary"]["pair"];
  ASSERT_TRUE(pair.is_object()) << stats->dump();
  EXPECT_TRUE(pair["local"].get<std::string>().starts_with("10.231.0.")) << pair.dump();
  EXPECT_TRUE(pair["remote"].get<std::string>().starts_with("10.231.0.")) << pair.dump();
}

// A browser that crashes mid-call stops answering our consent checks.
TEST_F(ChromiumCall, ChromiumKilledMidCall) {
  ASSERT_NO_FATAL_FAILURE(connect_with_our_data_offer());
  ASSERT_TRUE(harness.wait_channel(kChromiumChannel, event_with_state("dataState", "open")));
  // Marks where the events of the set-up end; the loop below starts here, so the earlier
  // "connected" isn't collected.
  const std::size_t before = harness.channel_events(kChromiumChannel).size();
  chromium.send({{"op", "kill-browser"}});
  ASSERT_TRUE(chromium.wait_event("browser-killed"));
  // Nothing announces the death, so it takes a timeout to notice it. ICE consent (RFC 7675) runs
  // out after 30 seconds without an answer, and 40 leaves room for that.
  ASSERT_TRUE(harness.wait_channel(kChromiumChannel, event_with_state("dataState", "closed"),
                                   std::chrono::seconds(40), before))
      << Json(harness.channel_events(kChromiumChannel)).dump();
  std::vector<std::string> states;
  const auto events = harness.channel_events(kChromiumChannel);
  for (auto e = events.begin() + before; e != events.end(); ++e) {
    if ((*e)["type"] == "connection") states.push_back((*e)["state"]);
  }
  // The whole list is compared, so a skipped step, a repeated one or a return to "connected" fails
  // as well as a wrong end.
  EXPECT_EQ(states, (std::vector<std::string>{"disconnected", "failed"}));
  EXPECT_EQ(invoke("native_peer_data", {{"id", "call"}, {"operation", "send"}, {"text", "ci sei?"}})
                .error(),
            "native-data-unavailable");
}

// Chromium's audio, video and chat offer, answered by us with gathered candidates. What it
// offers is pinned so that a newer chromium shows.
TEST_F(ChromiumCall, TheirMediaOfferAnswered) {
  ASSERT_NO_FATAL_FAILURE(open_peer(false));
  chromium.send({{"op", "offer"}, {"channel", "office-chat"}, {"media", {"audio", "video"}}});
  auto offer = chromium.wait_event("offer");
  ASSERT_TRUE(offer);
  const std::string offered = (*offer)["sdp"];

  const auto sections = sections_of(offered);
  // Fatal, because the checks below index sections 0 to 2.
  ASSERT_EQ(sections.size(), 3u) << offered;
  EXPECT_EQ(sections[0].kind, "audio");
  // There is one entry for each rtpmap line, so "telephone-event" mapped to two payload types is
  // listed twice.
  EXPECT_EQ(sections[0].codecs,
            (std::vector<std::string>{"opus", "red", "G722", "PCMU", "PCMA", "CN",
                                      "telephone-event", "telephone-event"}));
  EXPECT_EQ(sections[1].kind, "video");
  std::vector<std::string> video;
  // The rtx entries are left out here and checked through rtx_for below; repeated names stay, one
  // for each payload type.
  std::copy_if(sections[1].codecs.begin(), sections[1].codecs.end(), std::back_inserter(video),
               [](const std::string& name) { return name != "rtx"; });
  EXPECT_EQ(video, (std::vector<std::string>{"VP8", "H264", "H264", "H264", "H264", "H264", "H264",
                                             "AV1", "VP9", "VP9", "red", "ulpfec"}));
  std::vector<std::string> repaired;  // every codec but ulpfec has its own rtx
  for (const auto& [rtx, type] : sections[1].rtx_for) {
    // at() throws for a payload type without an rtpmap line, so an apt that points nowhere fails
    // the test too.
    EXPECT_EQ(sections[1].codec_of.at(rtx), "rtx");
    repaired.push_back(sections[1].codec_of.at(type));
  }
  // The map goes by payload type as text, where "100" comes before "96". Sorting by name keeps the
  // expected list free of the numbers chromium picks.
  std::sort(repaired.begin(), repaired.end());
  EXPECT_EQ(repaired, (std::vector<std::string>{"AV1", "H264", "H264", "H264", "H264", "H264",
                                                "H264", "VP8", "VP9", "VP9", "red"}));
  EXPECT_EQ(sections[2].kind, "application");
  for (const Section& section : sections) {
    EXPECT_FALSE(section.addresses.empty()) << section.kind;
    for (const std::string& address : section.addresses) {
      EXPECT_TRUE(address.starts_with("10.231.0.")) << address;  // no ".local" names
    }
  }

  auto applied = sdp("remote", {{"type", "offer"}, {"sdp", offered}});
  ASSERT_TRUE(applied.has_value()) << applied.error();
  // One "track" per media section, sent before the offer's command returned.
  std::map<std::string, std::string> announced;
  for (const Json& e : harness.channel_events(kChromiumChannel)) {
    if (e["type"] == "track") announced[e["track"]["kind"]] = e["track"]["id"];
  }
  // Our ids are the peer's id, a colon and the browser's track id: its track "abc" is "call:abc"
  // here. Comparing whole maps also catches a kind that is missing or extra.
  std::map<std::string, std::string> offered_ids;
  for (const Json& track : (*offer)["tracks"])
    offered_ids[track["kind"]] = "call:" + track["id"].get<std::string>();
  EXPECT_EQ(announced, offered_ids);
  auto answer = sdp("answer");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_NE((*answer)["sdp"].get<std::string>().find("a=candidate:"), std::string::npos);
  // Only what we decode, whatever the case webrtcbin writes it in; no AV1, red or ulpfec.
  for (const Section& section : sections_of((*answer)["sdp"])) {
    // A copy, as it is lowercased in place. The cast to unsigned char is needed because tolower is
    // undefined for negative values. A section without rtpmap lines, such as the chat's, has no
    // codecs to check.
    for (std::string codec : section.codecs) {
      std::ranges::transform(codec, codec.begin(), [](unsigned char c) { return std::tolower(c); });
      EXPECT_TRUE(codec == "opus" || codec == "vp8" || codec == "vp9" || codec == "h264" ||
                  codec == "rtx")
          << codec;
    }
  }
  chromium.send({{"op", "remote"}, {"sdp", (*answer)["sdp"]}});
  ASSERT_TRUE(chromium.wait_event("remote-set"));
  ASSERT_NO_FATAL_FAILURE(wait_connected());
  ASSERT_NO_FATAL_FAILURE(chat_both_ways());
}

}  // namespace
}  // namespace ruvovi::calls
