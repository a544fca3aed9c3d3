// Send slots against an independent WebRTC peer inside the test's own network namespace, the
// peer reading what we send through its own sinks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "calls/native_peer.hpp"
#include "calls/rtc/bundled_sections.hpp"
#include "calls/sdp/media_sections.hpp"
#include "calls/sdp/sdp_lines.hpp"
#include "calls/sdp/sfu_header_extensions.hpp"
#include "support/command_harness.hpp"
#include "support/eventually.hpp"
#include "support/peer_reports.hpp"
#include "support/slot_call.hpp"
#include "support/synthetic_media.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using testing::CommandHarness;
using testing::flowing;
using testing::peer_receives;
using testing::received_tracks;
using testing::SyntheticFeed;
using testing::TestPeer;

// Drives a real call through the same commands the application uses and judges it by what the
// other peer reports receiving. The fixture opens both ends; a test then declares slots fed by
// synthetic tracks, exchanges an offer and answer, and waits for frames or sound to arrive or
// stop. Slots may be declared, refilled or stopped between negotiations, and the tests tell apart
// what takes effect at once from what needs another offer. Commands find the call by one shared
// id, while a few checks look directly into its senders and remote tracks.
constexpr std::uint64_t kSlotsChannel = 9;
constexpr const char* kPeer = "call";

// Compares three numbers, Y, U and V, each allowed to be 24 off because video coding is lossy: a
// wanted 128 accepts 104 to 152. A report without a colour array is simply not near, so a caller
// can go on polling.
bool near(const Json& seen, const testing::Yuv& want) {
  const int tolerance = 24;
  return seen.is_array() && std::abs(seen[0].get<int>() - want.y) <= tolerance &&
         std::abs(seen[1].get<int>() - want.u) <= tolerance &&
         std::abs(seen[2].get<int>() - want.v) <= tolerance;
}

// Copies the lines, so the result doesn't depend on the text staying alive. Order and repeats are
// kept, which the header extension test needs to see each section's own lines.
std::vector<std::string> lines_starting(std::string_view text, std::string_view prefix) {
  std::vector<std::string> found;
  for (std::string_view line : sdp_lines(text)) {
    if (line.starts_with(prefix)) found.emplace_back(line);
  }
  return found;
}

// Each media section's mid and direction attribute.
std::vector<std::pair<std::string, std::string>> section_directions(std::string_view sdp) {
  // A list rather than a map, so comparisons also check the order of the m-lines.
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view section : media_sections(sdp)) {
    // Fresh for each section: one lacking either attribute yields an empty string instead of the
    // previous section's value.
    std::string mid, direction;
    for (std::string_view line : sdp_lines(section)) {
      if (line.starts_with("a=mid:")) mid = line.substr(6);
      for (const char* d : {"a=sendrecv", "a=sendonly", "a=recvonly", "a=inactive"}) {
        if (line == d) direction = line.substr(2);
      }
    }
    out.emplace_back(mid, direction);
  }
  return out;
}

// Accepts only the 8-4-4-4-12 form of a random UUID, which is how tests recognise a placeholder
// track's id.
bool is_uuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Fails both ways: a dash inside a group, or another character where a dash belongs.
    if (dash != (text[i] == '-')) return false;
    // The cast matters because isxdigit is undefined for negative char values.
    if (!dash && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  // The first digit of the third group, at index 14, is the UUID's version; random ones carry 4.
  return text[14] == '4';
}

class SendSlotsCall : public ::testing::Test {
 protected:
  // Runs after construction, so the virtual sfu() below reaches a derived fixture's override. If
  // opening fails, the assertion keeps the test body from running.
  void SetUp() override {
    auto opened =
        invoke("native_peer_open", {{"id", kPeer},
                                    {"iceServers", Json::array()},
                                    {"dataOnly", true},
                                    {"sfu", sfu()},
                                    {"events", CommandHarness::channel_arg(kSlotsChannel)}});
    ASSERT_TRUE(opened.has_value()) << opened.error();
    peer.send({{"op", "open"}});
  }
  virtual bool sfu() const { return false; }

  Result<Json> invoke(const std::string& name, Json args) {
    return harness.invoke(name, std::move(args));
  }
  // With send_only the sections are offered sendonly, otherwise sendrecv. A slot already declared
  // is left as it is, so repeating a name is no error.
  Result<Json> slots(Json list, bool send_only = false) {
    return invoke("native_peer_slots",
                  {{"id", kPeer}, {"slots", std::move(list)}, {"sendOnly", send_only}});
  }
  // Slots can be named, given by mid, or both; null leaves that way out. The answer lists the mids
  // that were stopped.
  Result<Json> stop(Json names, Json mids = nullptr) {
    return invoke("native_peer_stop_slots",
                  {{"id", kPeer}, {"slots", std::move(names)}, {"mids", std::move(mids)}});
  }
  // A null track puts a disabled placeholder into the slot, which silences it without a new offer.
  Result<Json> replace(const std::string& slot, Json track) {
    return invoke("native_peer_replace",
                  {{"id", kPeer}, {"slot", slot}, {"trackId", std::move(track)}});
  }

  // Our offer, the peer's answer; answers our offer's text.
  std::string negotiate_our_offer() {
    // A failed negotiation gives an empty text, so the checks on the offer fail instead of the
    // test crashing.
    return testing::negotiate_offer(harness, peer, kPeer).value_or("");
  }

  // The peer's offer (with one transceiver per kind) applied; our answer sent back.
  std::string answer_their_offer(Json kinds) {
    // Leaves our side holding an unanswered offer. Tests can declare slots at this point, before
    // our_answer(), to have them take the offered m-lines.
    peer.send({{"op", "offer"}, {"media", std::move(kinds)}});
    auto offer = peer.wait_event("offer");
    // A gtest ASSERT cannot be used in a function that returns a value, hence the recorded failure
    // followed by an early return.
    EXPECT_TRUE(offer);
    if (!offer) return "";
    auto applied =
        invoke("native_peer_sdp", {{"id", kPeer},
                                   {"operation", "remote"},
                                   {"sdp", {{"type", "offer"}, {"sdp", (*offer)["sdp"]}}},
                                   {"gather", false}});
    EXPECT_TRUE(applied.has_value()) << applied.error();
    return (*offer)["sdp"];
  }
  std::string our_answer() {
    auto answer =
        invoke("native_peer_sdp",
               {{"id", kPeer}, {"operation", "answer"}, {"sdp", nullptr}, {"gather", true}});
    EXPECT_TRUE(answer.has_value()) << answer.error();
    if (!answer) return "";
    peer.send({{"op", "remote"}, {"sdp", (*answer)["sdp"]}});
    // Waits until the peer reports the answer as set, so a following step doesn't start from a
    // half-finished negotiation.
    EXPECT_TRUE(peer.wait_event("remote-set"));
    return (*answer)["sdp"];
  }

  // A failed command gives null, which equals none of the expected objects, not even the empty
  // one.
  Json mids() {
    auto answer = invoke("native_peer_mids", {{"id", kPeer}});
    return answer ? *answer : Json();
  }
  // The map is read under its mutex, but the returned pointer shares ownership, so the sender can
  // be used after the lock is gone and even after its slot was stopped. Null means there is no
  // such slot; a closed call makes at() throw.
  std::shared_ptr<rtc::RtpSender> sender(const std::string& slot) {
    std::shared_ptr<NativePeer> open = harness.calls->peers.at(kPeer);
    std::lock_guard lock(open->senders_mutex);
    auto it = open->senders.find(slot);
    return it == open->senders.end() ? nullptr : it->second;
  }

  // Also true for a track on which nothing has ever arrived, so tests wait for it to flow before
  // they expect silence.
  static bool quiet(const Json& t) { return t["agoMs"].is_null() || t["agoMs"] > 1000; }
  // Frames or sound of the track on `mid` go on arriving after `count`.
  bool more_arrives(const std::string& kind, const std::string& mid, int count) {
    // Asks for at least four more than before, so a few stragglers don't pass for a resumed track:
    // after 10, the count must reach 14.
    return peer_receives(
        peer, kind, [&](const Json& t) { return t["count"].get<int>() > count + 3; }, mid);
  }
  // An unknown mid counts as 0, which lets more_arrives() begin before the track exists.
  int count_on(const std::string& mid) {
    for (const Json& t : received_tracks(peer)) {
      if (t["mid"] == mid) return t["count"];
    }
    return 0;
  }

  // Declared before the peer and so destroyed after it. Feeds made inside a test are local to its
  // body and are gone before either.
  CommandHarness harness;
  TestPeer peer;
};

// Without a track the slot starts on a placeholder, to be filled later by replace().
Json slot(const std::string& name, const std::string& kind, Json track = nullptr) {
  return {{"slot", name}, {"kind", kind}, {"trackId", std::move(track)}};
}

TEST_F(SendSlotsCall, PatternAndToneReachThePeerWithOurIds) {
  auto pattern = SyntheticFeed::pattern(harness, "camera-1");
  auto tone = SyntheticFeed::tone(harness, "mic-1");
  // The order here fixes the mids below: each is the kind followed by the section's index, so
  // camera gets video0 and mic gets audio1.
  ASSERT_TRUE(slots({{{"slot", "camera"}, {"kind", "video"}, {"trackId", "camera-1"}},
                     {{"slot", "mic"}, {"kind", "audio"}, {"trackId", "mic-1"}}}));
  const std::string offer = negotiate_our_offer();
  EXPECT_FALSE(lines_starting(offer, "a=msid:").empty());
  // Checks the colours of both halves as well as the frame count, so black or scrambled frames
  // don't pass for the pattern.
  EXPECT_TRUE(peer_receives(peer, "video", [](const Json& t) {
    return t["count"].get<int>() > 45 && near(t["left"], testing::kPatternLeft) &&
           near(t["right"], testing::kPatternRight);
  }));
  EXPECT_TRUE(peer_receives(peer, "audio", [](const Json& t) {
    return t["count"].get<int>() > 50 && std::abs(t["pitch"].get<int>() - testing::kTonePitch) < 15;
  }));
  EXPECT_EQ(mids(), (Json{{"camera", "video0"}, {"mic", "audio1"}}));
  for (const Json& track : received_tracks(peer)) {
    // The stream carries the call's id and the tracks carry ours, so the receiver can tell what
    // each one is.
    EXPECT_EQ(track["streams"], Json::array({kPeer}));
    EXPECT_EQ(track["id"], track["kind"] == "video" ? "camera-1" : "mic-1");
    EXPECT_EQ(track["mid"], track["kind"] == "video" ? "video0" : "audio1");
  }
}

TEST_F(SendSlotsCall, SendOnlySlotsOfferEveryCodecAndFlow) {
  // Declared before any feed exists, so both slots are negotiated on placeholders.
  ASSERT_TRUE(slots({slot("camera", "video"), slot("mic", "audio")}, true));
  auto pattern = SyntheticFeed::pattern(harness, "camera-1");
  const std::string offer = negotiate_our_offer();
  // Placeholders feed nothing: the offer lists every codec.
  for (const char* codec : {" VP8/90000", " VP9/90000", " H264/90000", " OPUS/48000/2"}) {
    // The leading blank in each pattern ties the match to the codec name right after the payload
    // number.
    EXPECT_NE(offer.find(codec), std::string::npos) << codec;
  }
  EXPECT_FALSE(lines_starting(offer, "a=extmap:").empty());
  EXPECT_EQ(section_directions(offer), (std::vector<std::pair<std::string, std::string>>{
                                           {"video0", "sendonly"}, {"audio1", "sendonly"}}));
  // No second offer follows: filling a placeholder must start the flow on the section already
  // negotiated.
  ASSERT_TRUE(replace("camera", "camera-1"));
  EXPECT_TRUE(peer_receives(peer, "video", flowing, "video0"));
}

TEST_F(SendSlotsCall, DeclaringAndReplacingRefusals) {
  auto pattern = SyntheticFeed::pattern(harness, "camera-1");
  auto tone = SyntheticFeed::tone(harness, "mic-1");
  ASSERT_TRUE(slots({slot("camera", "video", "camera-1"), slot("mic", "audio", "mic-1")}));
  // Kept to prove later that the slot still has this very sender, not an equal new one.
  const std::shared_ptr<rtc::RtpSender> camera = sender("camera");
  struct Row {
    const char* command;
    Json args;
    Result<Json> want;
  };
  // The rows share one call and run in order, so slots made by an earlier row are still there for
  // later ones. The first row redeclares camera as audio and is accepted without changing it. In
  // the fourth, a and b are made, c fails on its missing track and d is never reached. Replacing
  // with both slot and track unknown reports the track, so that is looked up first.
  const Row rows[] = {
      {"native_peer_slots",
       {{"id", kPeer}, {"slots", {slot("camera", "audio", "mic-1")}}, {"sendOnly", true}},
       Json(nullptr)},
      {"native_peer_slots",
       {{"id", kPeer}, {"slots", Json::array()}, {"sendOnly", false}},
       Json(nullptr)},
      {"native_peer_slots",
       {{"id", kPeer}, {"slots", {slot("x", "Audio")}}, {"sendOnly", false}},
       fail("invalid-media-kind")},
      {"native_peer_slots",
       {{"id", kPeer},
        {"slots",
         {slot("a", "video"), slot("b", "screen", "mic-1"), slot("c", "audio", "gone"),
          slot("d", "audio")}},
        {"sendOnly", false}},
       fail("media-track-ended")},
      {"native_peer_replace",
       {{"id", kPeer}, {"slot", "mic"}, {"trackId", "camera-1"}},
       fail("an RtcError occurred: InvalidState - Failed to set track")},
      {"native_peer_replace",
       {{"id", kPeer}, {"slot", "nope"}, {"trackId", "gone"}},
       fail("media-track-ended")},
      {"native_peer_replace", {{"id", kPeer}, {"slot", "nope"}}, fail("missing-media-sender")},
      {"native_peer_stop_slots", {{"id", kPeer}}, Json::array()},
      {"native_peer_stop_slots",
       {{"id", kPeer}, {"slots", {"camera", "nope"}}},
       fail("missing-media-sender")},
      {"native_peer_slots",
       {{"id", "nobody"}, {"slots", Json::array()}, {"sendOnly", false}},
       fail("native-peer-closed")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.dump());
    EXPECT_EQ(invoke(row.command, row.args), row.want);
  }
  // The slots before the failing element stay; nothing else changed.
  for (const char* name : {"camera", "mic", "a", "b"}) EXPECT_TRUE(sender(name)) << name;
  // x has an unknown kind, c names a track that is gone and d comes after c, so none of them may
  // leave a slot.
  for (const char* name : {"x", "c", "d"}) EXPECT_FALSE(sender(name)) << name;
  // Holds after two rows that could have changed it: the redeclaration as audio, and the stop
  // naming camera together with an unknown slot, which must fail as a whole.
  EXPECT_EQ(sender("camera"), camera);
  EXPECT_EQ(camera->track_id(), "camera-1");
  EXPECT_EQ(sender("b")->track_id(), "mic-1");
  // Camera, mic, a and b: a refused slot must not leave a transceiver behind, as it would add an
  // m-line to the next offer.
  EXPECT_EQ(harness.calls->peers.at(kPeer)->connection->transceivers().size(), 4u);
}

TEST_F(SendSlotsCall, ReplacementStopsAndResumesWithoutRenegotiation) {
  auto pattern = SyntheticFeed::pattern(harness, "camera-1");
  auto tone = SyntheticFeed::tone(harness, "mic-1");
  ASSERT_TRUE(slots({slot("camera", "video", "camera-1"), slot("mic", "audio", "mic-1")}));
  negotiate_our_offer();
  ASSERT_TRUE(peer_receives(peer, "video", flowing));
  ASSERT_TRUE(peer_receives(peer, "audio", flowing));

  std::vector<std::string> placeholders;
  // The second round shows that a slot which was silenced and resumed can go through it again.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(replace("camera", nullptr));
    ASSERT_TRUE(replace("mic", nullptr));
    EXPECT_TRUE(peer_receives(peer, "video", quiet));
    EXPECT_TRUE(peer_receives(peer, "audio", quiet));
    const std::optional<std::string> placeholder = sender("camera")->track_id();
    ASSERT_TRUE(placeholder);
    EXPECT_TRUE(is_uuid(*placeholder)) << *placeholder;
    EXPECT_FALSE(sender("camera")->track()->enabled());
    EXPECT_EQ(sender("mic")->track()->kind(), rtc::MediaKind::Audio);
    placeholders.push_back(*placeholder);

    // Taken once the track is quiet, so frames counted beyond it can only come from resuming.
    const int frames = count_on("video0");
    ASSERT_TRUE(replace("camera", "camera-1"));
    ASSERT_TRUE(replace("mic", "mic-1"));
    EXPECT_TRUE(more_arrives("video", "video0", frames));
    EXPECT_TRUE(peer_receives(peer, "audio", flowing));
  }
  // Each silencing makes its own placeholder instead of reusing the last one.
  EXPECT_NE(placeholders[0], placeholders[1]);
  // No offer was made since the start, so both slots must still be on their first sections.
  EXPECT_EQ(mids(), (Json{{"camera", "video0"}, {"mic", "audio1"}}));
}

TEST_F(SendSlotsCall, StoppedTransceiversSendNothingMore) {
  auto pattern = SyntheticFeed::pattern(harness, "camera-1");
  auto tone = SyntheticFeed::tone(harness, "mic-1");
  // Camera and copy share one track but each has its own transceiver. A slot's mid is looked up by
  // track, so both report video0 although copy's own section is video3.
  ASSERT_TRUE(slots({slot("camera", "video", "camera-1"), slot("mic", "audio", "mic-1"),
                     slot("screen", "video"), slot("copy", "video", "camera-1")}));
  negotiate_our_offer();
  ASSERT_TRUE(peer_receives(peer, "video", flowing, "video0"));
  ASSERT_TRUE(peer_receives(peer, "audio", flowing, "audio1"));
  EXPECT_EQ(
      mids(),
      (Json{{"camera", "video0"}, {"mic", "audio1"}, {"screen", "video2"}, {"copy", "video0"}}));

  // Two slots on one track: the first sending transceiver stops, both slots go.
  EXPECT_EQ(stop({"copy"}), Json::array({"video0"}));
  // Only copy was named, but the stopped transceiver was found by the shared track, so camera goes
  // with it.
  EXPECT_FALSE(sender("camera"));
  EXPECT_EQ(stop(nullptr, {"audio1"}), Json::array({"audio1"}));
  // The name and the mid mean the same transceiver, which is stopped and reported once.
  EXPECT_EQ(stop({"screen"}, {"video2"}), Json::array({"video2"}));
  // Stopping audio1 by its mid above already removed the slot, so the name is no longer known.
  EXPECT_EQ(stop({"mic"}), fail("missing-media-sender"));
  // No slot is left, although copy's transceiver on video3 is still sending the camera track.
  EXPECT_EQ(mids(), Json::object());
  EXPECT_TRUE(peer_receives(peer, "video", quiet, "video0"));
  EXPECT_TRUE(peer_receives(peer, "audio", quiet, "audio1"));

  // A stopped name declared again: a new sender on a new m-line, after renegotiation. The
  // copy's own transceiver still sends the same track, so the slot's mid is that one's.
  ASSERT_TRUE(slots({slot("camera", "video", "camera-1")}));
  const std::string offer = negotiate_our_offer();
  // Stopped sections keep their places as inactive, and the redeclared camera is added at the end
  // as video4.
  EXPECT_EQ(section_directions(offer),
            (std::vector<std::pair<std::string, std::string>>{{"video0", "inactive"},
                                                              {"audio1", "inactive"},
                                                              {"video2", "inactive"},
                                                              {"video3", "sendrecv"},
                                                              {"video4", "sendrecv"}}));
  EXPECT_EQ(mids(), (Json{{"camera", "video3"}}));
  EXPECT_TRUE(peer_receives(peer, "video", flowing, "video4"));
  // Diagnostics show the stopped sections rejected, but the one the BUNDLE transport began on
  // inactive while others are bundled on it, and the live ones with their tracks.
  const auto seen = invoke("native_calls_diagnostics", Json::object());
  ASSERT_TRUE(seen.has_value()) << seen.error();
  Json directions = Json::array();
  for (const Json& shown : (*seen)["peers"][0]["slots"]) {
    directions.push_back({shown["mid"], shown["direction"], shown["senderEnabled"]});
  }
  EXPECT_EQ(directions, (Json{{"video0", "Some(Inactive)", nullptr},
                              {"audio1", "Some(Stopped)", nullptr},
                              {"video2", "Some(Stopped)", nullptr},
                              {"video3", "Some(SendOnly)", true},
                              {"video4", "Some(SendOnly)", true}}));
  // The stopped section's count is noted, then more than 20 frames are awaited on video4. That
  // gives any stray frames time to arrive before the counts are compared.
  const int stopped_frames = count_on("video0");
  ASSERT_TRUE(peer_receives(
      peer, "video", [&](const Json& t) { return t["count"].get<int>() > 20; }, "video4"));
  EXPECT_EQ(count_on("video0"), stopped_frames);
}

// Each media section's port, by mid.
std::map<std::string, std::string> section_ports(std::string_view sdp) {
  std::map<std::string, std::string> ports;
  for (std::string_view section : media_sections(sdp)) {
    // The m= line is the first line of its section, so a section must not be empty here.
    const std::string_view media_line = sdp_lines(section).front();
    // The port stands between the first and second blanks. In "m=audio 0 UDP" the first blank is
    // at 7, so the port starts at 8 and ends before the blank at 9, giving "0".
    const std::size_t start = media_line.find(' ') + 1;
    const std::string port(media_line.substr(start, media_line.find(' ', start) - start));
    for (std::string_view line : sdp_lines(section)) {
      // A section without a mid is left out of the map, and looking it up gives an empty port
      // rather than "0".
      if (line.starts_with("a=mid:")) ports[std::string(line.substr(6))] = port;
    }
  }
  return ports;
}

// Nothing means the peer reports no track on that mid, which differs from a track reported as
// ended.
std::optional<Json> track_on(TestPeer& peer, const std::string& mid) {
  for (const Json& track : received_tracks(peer)) {
    if (track["mid"] == mid) return track;
  }
  return std::nullopt;
}

// The next offer rejects a stopped transceiver's section (port 0, out of the BUNDLE group): the
// other side ends its track, the sections still bundled go on flowing, later offers keep it
// rejected, and diagnostics show it stopped.
TEST_F(SendSlotsCall, StoppedSectionsAreRejectedAndTheirTracksEnd) {
  auto pattern = SyntheticFeed::pattern(harness, "camera-1");
  auto tone = SyntheticFeed::tone(harness, "mic-1");
  ASSERT_TRUE(slots({slot("camera", "video", "camera-1"), slot("mic", "audio", "mic-1"),
                     slot("screen", "video", "camera-1")},
                    true));
  negotiate_our_offer();
  ASSERT_TRUE(peer_receives(peer, "audio", flowing, "audio1"));
  ASSERT_TRUE(peer_receives(peer, "video", flowing, "video2"));

  // One section is stopped by slot name and the other by mid, as both ways must lead to a rejected
  // section.
  EXPECT_EQ(stop({"mic"}), Json::array({"audio1"}));
  EXPECT_EQ(stop(nullptr, {"video2"}), Json::array({"video2"}));
  // The second offer has nothing new to stop; it shows that the sections stay rejected and are not
  // revived.
  for (int round = 0; round < 2; ++round) {
    const std::string offer = negotiate_our_offer();
    EXPECT_EQ(section_ports(offer)["audio1"], "0") << offer;
    EXPECT_EQ(section_ports(offer)["video2"], "0") << offer;
    // Only the live section may remain in the group, since a rejected one has no transport to
    // share.
    EXPECT_EQ(rtc::bundle_mids(offer), std::vector<std::string>{"video0"}) << offer;
    for (const char* mid : {"audio1", "video2"}) {
      // Polls, because the peer ends its tracks in its own time after taking the offer.
      EXPECT_TRUE(testing::eventually([&] {
        const std::optional<Json> seen = track_on(peer, mid);
        return seen && (*seen)["ended"] == true && (*seen)["currentDirection"] == "stopped";
      })) << mid
          << " " << track_on(peer, mid).value_or(Json()).dump();
    }
    // The count is read first, so this needs fresh frames after each renegotiation and not just
    // ones from before it.
    EXPECT_TRUE(more_arrives("video", "video0", count_on("video0"))) << round;
  }
  const auto seen = invoke("native_calls_diagnostics", Json::object());
  ASSERT_TRUE(seen.has_value()) << seen.error();
  Json directions = Json::array();
  for (const Json& shown : (*seen)["peers"][0]["slots"]) {
    directions.push_back({shown["mid"], shown["direction"]});
  }
  EXPECT_EQ(directions, Json::array({Json::array({"video0", "Some(SendOnly)"}),
                                     Json::array({"audio1", "Some(Stopped)"}),
                                     Json::array({"video2", "Some(Stopped)"})}));

  // The name declared again sends on a section of its own.
  ASSERT_TRUE(slots({slot("mic", "audio", "mic-1")}, true));
  negotiate_our_offer();
  // The mid is asked for rather than written out, so the test doesn't depend on which section the
  // new slot gets.
  const Json now = mids();
  // Must stop the test when the key is missing, because indexing a const Json by an absent key is
  // undefined.
  ASSERT_TRUE(now.contains("mic")) << now.dump();
  EXPECT_TRUE(peer_receives(peer, "audio", flowing, now["mic"]));
  EXPECT_TRUE(more_arrives("video", "video0", count_on("video0")));
}

TEST_F(SendSlotsCall, AddTrackTakesTheirPendingMLineAndLaterGetsANewOne) {
  auto pattern = SyntheticFeed::pattern(harness, "camera-1");
  auto tone = SyntheticFeed::tone(harness, "mic-1");
  // Their video section is now waiting for an answer. The slot has to be declared before
  // our_answer(), or there would be no pending m-line for it to take.
  answer_their_offer({"video"});
  ASSERT_TRUE(slots({slot("camera", "video", "camera-1")}));
  const std::string answer = our_answer();
  // Still a single section under the peer's own mid "0", now sending both ways: the slot joined it
  // instead of adding one.
  EXPECT_EQ(section_directions(answer),
            (std::vector<std::pair<std::string, std::string>>{{"0", "sendrecv"}}));
  ASSERT_TRUE(harness.wait_channel(kSlotsChannel, [](const Json& e) {
    return e["type"] == "connection" && e["state"] == "connected";
  }));
  EXPECT_TRUE(peer_receives(peer, "video", flowing, "0"));
  EXPECT_EQ(mids(), (Json{{"camera", "0"}}));

  // After that negotiation the m-line is not taken again: the next offer adds one.
  ASSERT_TRUE(slots({slot("mic", "audio", "mic-1"), slot("second", "video", "camera-1")}));
  const std::string offer = negotiate_our_offer();
  // The section from the first negotiation plus one for each of the two new slots.
  EXPECT_EQ(media_sections(offer).size(), 3u);
  const Json now = mids();
  EXPECT_EQ(now["camera"], "0");
  ASSERT_TRUE(now.contains("mic") && now.contains("second"));
  EXPECT_TRUE(peer_receives(peer, "audio", flowing, now["mic"]));
  EXPECT_TRUE(peer_receives(peer, "video", flowing, now["second"]));
}

TEST_F(SendSlotsCall, StoppingTheMidOfTheirTrackEndsOurReceivedTrack) {
  // Here the peer is the sender, so the track under test is one we receive and no slot of ours is
  // involved.
  peer.send({{"op", "send-media"},
             {"video", {{"width", 160}, {"height", 120}, {"color", {0, 128, 128}}}}});
  ASSERT_TRUE(peer.wait_event("sending"));
  // No extra transceivers are asked for, as the video the peer already sends supplies the section.
  answer_their_offer(Json::array());
  our_answer();
  std::string received;
  std::optional<std::string> mid;
  // The received track is registered some time after the answer, so this polls, taking the mutex
  // anew on each try.
  ASSERT_TRUE(testing::eventually([&] {
    RemoteTracks& remote = *harness.calls->peers.at(kPeer)->remote_tracks;
    std::lock_guard lock(remote.mutex);
    if (remote.mids.empty()) return false;
    // Copies the track's id and mid out of the map, as both are needed after the lock is released
    // and the entry removed.
    std::tie(received, mid) = *remote.mids.begin();
    return true;
  }));
  ASSERT_TRUE(mid);
  // Stopping by mid works without a slot: the mid is answered although no sender was declared for
  // it.
  EXPECT_EQ(stop(nullptr, {*mid}), Json::array({*mid}));
  {
    // The braces end the lock before the next command runs.
    RemoteTracks& remote = *harness.calls->peers.at(kPeer)->remote_tracks;
    std::lock_guard lock(remote.mutex);
    EXPECT_TRUE(remote.mids.empty());
  }
  // The id must be unknown to other commands too, not just gone from the call's own list.
  EXPECT_EQ(invoke("native_media_enabled", {{"id", received}, {"enabled", true}}),
            fail("media-track-ended"));
  std::lock_guard lock(harness.shell.mutex);
  // Since we stopped the track ourselves, no ended event may be sent for it. The shell's mutex
  // guards the list while it is counted.
  EXPECT_EQ(std::ranges::count_if(harness.shell.events,
                                  [](const auto& e) { return e.event == "native-media-ended"; }),
            0);
}

// Reruns the fixture's opening with the sfu flag set, which changes the header extension ids that
// are offered.
class SfuSendSlots : public SendSlotsCall {
 protected:
  bool sfu() const override { return true; }
};

TEST_F(SfuSendSlots, PayloadersWriteTheRewrittenIds) {
  ASSERT_TRUE(slots({slot("camera", "video"), slot("mic", "audio")}));
  // Making the offer is enough to give the senders their ids, so the peer is never sent one and no
  // media has to flow.
  auto offer =
      invoke("native_peer_sdp", {{"id", kPeer}, {"operation", "offer"}, {"gather", false}});
  ASSERT_TRUE(offer.has_value()) << offer.error();
  const std::string text = (*offer)["sdp"];
  const std::string twcc(kTransportWideCcUri),
      mid = "urn:ietf:params:rtp-hdrext:sdes:mid",
      level = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
  // The first two lines belong to the video section and the last three to audio. Numbers repeat
  // across the sections because one extension must keep one id throughout a bundled call.
  EXPECT_EQ(
      lines_starting(text, "a=extmap:"),
      (std::vector<std::string>{"a=extmap:1 " + twcc, "a=extmap:2 " + mid, "a=extmap:1 " + twcc,
                                "a=extmap:2 " + mid, "a=extmap:5 " + level + " vad=on"}));
  // The ids stamped on packets have to equal those in the offer, or the receiver would misread the
  // extensions. The map's key is the bare URI, without the "vad=on" that follows it in the SDP
  // line.
  EXPECT_EQ(sender("camera")->extension_ids(), (std::map<std::string, int>{{twcc, 1}, {mid, 2}}));
  EXPECT_EQ(sender("mic")->extension_ids(),
            (std::map<std::string, int>{{twcc, 1}, {mid, 2}, {level, 5}}));
}

}  // namespace
}  // namespace ruvovi::calls
