// Call diagnostics over two calls carrying media against the wrtc peer, inside the test
// namespace with its own PulseAudio: what our statistics say was sent and received, held
// against what the peer says it received and sent.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <optional>
#include <set>

#include "support/capture_harness.hpp"
#include "support/eventually.hpp"
#include "support/network_namespace.hpp"
#include "support/peer_reports.hpp"
#include "support/slot_call.hpp"
#include "support/synthetic_media.hpp"
#include "support/tone_input.hpp"

namespace ruvovi::calls {
namespace {

// The two directions use different sizes, so a summary that mixed up sent and received video would
// fail the exact size checks.
constexpr int kOurWidth = 320, kOurHeight = 240;
constexpr int kTheirWidth = 160, kTheirHeight = 96;

Json media_open_args(const std::string& id, std::uint64_t channel) {
  return {{"id", id},
          {"iceServers", Json::array()},
          {"dataOnly", false},
          {"events", testing::CommandHarness::channel_arg(channel)}};
}

Json their_media() {
  return {{"op", "send-media"},
          {"video", {{"width", kTheirWidth}, {"height", kTheirHeight}, {"color", {200, 40, 40}}}},
          {"audio", {{"frequency", 660}}}};
}

// The sum of one member over a report's objects of that type and kind.
double total(const Json& objects, const std::string& type, const std::string& kind,
             const std::string& member) {
  // Objects without the member, or with one that is not a number, add nothing, so a missing stream
  // reads as 0. Sizes and frame rates are read through this sum as well, which gives the true
  // value just as long as one object matches: two streams of width 320 would read as 640.
  double sum = 0;
  for (const Json& object : objects) {
    // The member is tested with contains first, because indexing a const JSON object with a
    // missing key is undefined behaviour.
    if (object.value("type", "") == type && object.value("kind", "") == kind &&
        object.contains(member) && object[member].is_number())
      sum += object[member].get<double>();
  }
  return sum;
}

// One of our counters against the peer's counterpart, read before and after ours.
struct Counterpart {
  const char* our_type;
  const char* our_key;
  const char* their_type;
  const char* their_member;
};

// Directions cross over: what we receive is held against what the peer sent, and what we send
// against what it received. The inbound frames are compared with frames the peer encoded, the
// outbound ones with frames it decoded.
constexpr Counterpart kCounterparts[] = {
    {"inbound", "packets", "outbound-rtp", "packetsSent"},
    {"inbound", "bytes", "outbound-rtp", "bytesSent"},
    {"inbound", "frames", "outbound-rtp", "framesEncoded"},
    {"outbound", "packets", "inbound-rtp", "packetsReceived"},
    {"outbound", "bytes", "inbound-rtp", "bytesReceived"},
    {"outbound", "frames", "inbound-rtp", "framesDecoded"},
};

class MediaDiagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::in_test_network_namespace());
    ASSERT_TRUE(tone.loaded()) << tone.loaded().error();
  }

  Json snapshot() {
    auto answer = harness.invoke("native_calls_diagnostics", Json::object());
    EXPECT_TRUE(answer.has_value()) << answer.error();
    return answer.value_or(Json());
  }
  // An unknown id gives a null value. Subscripting that temporary yields null again, so a polling
  // check sees "not there yet" and tries again.
  Json peer_named(const Json& seen, const std::string& id) {
    for (const Json& peer : seen.value("peers", Json::array())) {
      if (peer["id"] == id) return peer;
    }
    return Json();
  }
  Json their_stats(testing::TestPeer& peer) {
    peer.send({{"op", "stats"}});
    auto report = peer.wait_event("stats");
    // When no report arrives, the empty array makes all the peer's totals 0. Any positive count of
    // ours then exceeds twice 0, so silence from the peer cannot pass as agreement.
    return report ? (*report)["report"] : Json::array();
  }

  // Our microphone and camera out, their tone and picture back, on our offer.
  void call_both_ways() {
    // Only the microphone is captured here. The camera is a synthetic feed, and its name is the
    // track id that the slot and the later source checks use.
    auto captured = harness.capture(true, false);
    ASSERT_TRUE(captured) << captured.error();
    microphone = (*captured)[0]["id"];
    camera = testing::SyntheticFeed::pattern(harness, "camera-a", kOurWidth, kOurHeight);
    first.emplace(harness, both, "a", false);
    both.send(their_media());
    // The peer confirms its own media before our slots are negotiated, so one exchange can settle
    // both directions, which the test then expects to see as SendRecv.
    ASSERT_TRUE(both.wait_event("sending"));
    auto declared =
        first->slots({{{"slot", "mic"}, {"kind", "audio"}, {"trackId", microphone}},
                      {{"slot", "camera"}, {"kind", "video"}, {"trackId", "camera-a"}}});
    ASSERT_TRUE(declared) << declared.error();
    ASSERT_TRUE(first->negotiate());
  }

  // Their tone and picture on their offer; we answer sending nothing.
  void call_receiving_only() {
    ASSERT_TRUE(harness.invoke("native_peer_open", media_open_args("b", 2)));
    listened.send({{"op", "open"}});
    listened.send(their_media());
    // The peer must be sending before it is asked for an offer, as the offer is what tells us
    // about its tone and picture.
    ASSERT_TRUE(listened.wait_event("sending"));
    listened.send({{"op", "offer"}});
    auto offer = listened.wait_event("offer");
    ASSERT_TRUE(offer);
    ASSERT_TRUE(
        harness.invoke("native_peer_sdp", {{"id", "b"},
                                           {"operation", "remote"},
                                           {"sdp", {{"type", "offer"}, {"sdp", (*offer)["sdp"]}}},
                                           {"gather", false}}));
    auto answer =
        harness.invoke("native_peer_sdp", {{"id", "b"}, {"operation", "answer"}, {"gather", true}});
    ASSERT_TRUE(answer) << answer.error();
    listened.send({{"op", "remote"}, {"sdp", (*answer)["sdp"]}});
  }

  // Every counter of ours within half and twice the peer's, both kinds; sizes exact.
  std::string mismatch(const Json& media, const Json& before, const Json& after) {
    for (const char* kind : {"audio", "video"}) {
      for (const Counterpart& pair : kCounterparts) {
        // Frame counts are compared for video only.
        if (std::string(pair.our_key) == "frames" && std::string(kind) == "audio") continue;
        const double ours = total(media, pair.our_type, kind, pair.our_key);
        const double early = total(before, pair.their_type, kind, pair.their_member);
        const double late = total(after, pair.their_type, kind, pair.their_member);
        // The peer's counters keep growing, so ours is held between two readings of them. With 100
        // before and 120 after, anything from 50 to 240 passes. The factor of two leaves room for
        // packets in flight and for differences in how each side counts, and a count of 0 is
        // refused outright.
        if (ours <= 0 || ours * 2 < early || ours > late * 2) {
          return std::string(kind) + " " + pair.our_type + " " + pair.our_key + " " +
                 std::to_string(ours) + " against " + std::to_string(early) + ".." +
                 std::to_string(late);
        }
      }
    }
    // Sizes must match exactly, so one reading of the peer is enough for them.
    const double their_width = total(after, "outbound-rtp", "video", "frameWidth");
    const double their_height = total(after, "outbound-rtp", "video", "frameHeight");
    if (total(media, "inbound", "video", "width") != their_width ||
        total(media, "inbound", "video", "height") != their_height)
      return "received size against their " + std::to_string(their_width);
    // The size we claim to send is checked twice, in our own outbound summary and, for the width,
    // in what the peer says it received.
    if (total(media, "outbound", "video", "width") != kOurWidth ||
        total(media, "outbound", "video", "height") != kOurHeight ||
        total(after, "inbound-rtp", "video", "frameWidth") != kOurWidth)
      return "sent size";
    // The source's frames are read a moment before the encoder's.
    if (total(media, "outbound", "video", "frames") > total(media, "source", "video", "frames") + 5)
      return "more frames encoded than taken";
    if (total(media, "source", "video", "fps") <= 0 ||
        total(media, "outbound", "video", "fps") <= 0)
      return "no frame in the last second";
    return "";
  }

  // Members are destroyed in reverse order, so the call and the camera feed go before the peers
  // and the harness they were built on, and the tone input goes last.
  testing::ToneInput tone;
  testing::CaptureHarness harness;
  testing::TestPeer both;
  testing::TestPeer listened;
  std::string microphone;
  std::unique_ptr<testing::SyntheticFeed> camera;
  // Optional because the call is built inside call_both_ways, after the microphone and the camera
  // exist.
  std::optional<testing::SlotCall> first;
};

TEST_F(MediaDiagnostics, TwoCallsReportTheirSlotsMediaAndTheAudioDevice) {
  // A failed ASSERT inside a helper returns from that helper only. This wrapper is what ends the
  // test, which would otherwise go on with half-built calls.
  ASSERT_NO_FATAL_FAILURE(call_both_ways());
  ASSERT_NO_FATAL_FAILURE(call_receiving_only());
  for (const char* id : {"a", "b"}) {
    ASSERT_TRUE(testing::eventually([&] {
      return peer_named(snapshot(), id)["connection"] == "Connected";
    })) << snapshot().dump();
  }
  // Both peers and the audio object are taken from one snapshot, so the slot and owner checks
  // describe the same moment.
  Json seen = snapshot();
  const Json a = peer_named(seen, "a");
  const Json b = peer_named(seen, "b");
  EXPECT_EQ(a["relayed"], false);
  EXPECT_EQ(b["relayed"], false);
  ASSERT_EQ(a["slots"].size(), 2u) << a;
  for (const Json& slot : a["slots"]) {
    EXPECT_EQ(slot["direction"], "Some(SendRecv)") << slot;
    EXPECT_EQ(slot["senderEnabled"], true) << slot;
    EXPECT_EQ(slot["receiverEnabled"], true) << slot;
  }
  EXPECT_EQ(
      b["slots"].dump(),
      R"j([{"direction":"Some(RecvOnly)","mid":"0","receiverEnabled":true,"senderEnabled":null},)j"
      R"j({"direction":"Some(RecvOnly)","mid":"1","receiverEnabled":true,"senderEnabled":null}])j");
  // Two peers playing out and one microphone recording.
  EXPECT_EQ(seen["audio"]["owners"], 3) << seen["audio"];
  EXPECT_EQ(seen["audio"]["recordingEnabled"], true);
  EXPECT_EQ(seen["audio"]["playoutEnabled"], true);

  // Media both ways on the first call, counted as the peer counts it.
  std::string differs = "nothing read";
  Json media;
  EXPECT_TRUE(testing::eventually(
      [&] {
        // The order matters: our snapshot has to be taken between the two readings of the peer for
        // the range check in mismatch to hold. Until 30 video frames have arrived, the comparison
        // is put off, as small counts vary too much for a ratio. The media is kept outside the
        // lambda, so the checks below use the very report that matched.
        const Json before = their_stats(both);
        media = peer_named(snapshot(), "a")["media"];
        const Json after = their_stats(both);
        differs = total(media, "inbound", "video", "frames") < 30 ? "few frames yet"
                                                                  : mismatch(media, before, after);
        return differs.empty();
      },
      std::chrono::seconds(60)))
      << differs << "\n"
      << media.dump();

  std::set<std::string> mime_types;
  for (const Json& summary : media) {
    if (summary["type"] == "codec") {
      std::string mime_type = summary["mimeType"];
      // MIME types are compared without regard to case, so "video/VP8" counts as "video/vp8". The
      // cast to unsigned char is needed because tolower is undefined for negative values other
      // than EOF.
      for (char& c : mime_type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      mime_types.insert(mime_type);
    }
  }
  EXPECT_TRUE(mime_types.contains("audio/opus") && mime_types.contains("video/vp8")) << media;
  // Every stream names a codec of its own kind.
  for (const Json& stream : media) {
    if (stream["type"] != "inbound" && stream["type"] != "outbound") continue;
    const std::string kind = stream["kind"];
    bool named = false;
    for (const Json& codec : media) {
      // The id alone is not enough: an audio stream that pointed at the video codec would find a
      // codec, but its MIME type would not start with "audio/".
      named = named || (codec["type"] == "codec" && codec["id"] == stream["codecId"] &&
                        codec["mimeType"].get<std::string>().starts_with(kind + "/"));
    }
    EXPECT_TRUE(named) << stream;
  }
  EXPECT_GT(total(media, "source", "audio", "samplesDuration"), 0);
  EXPECT_GT(total(media, "inbound", "audio", "samples"), 0);
  for (const Json& summary : media) {
    if (summary["type"] == "source") {
      EXPECT_TRUE(summary["track"] == microphone || summary["track"] == "camera-a") << summary;
    }
    if (summary["type"] == "outbound") {
      EXPECT_EQ(summary["active"], true) << summary;
      // The encoder is named for video only, and audio streams report an empty string, not a
      // missing member.
      EXPECT_EQ(summary["encoder"], summary["kind"] == "video" ? "libvpx" : "") << summary;
    }
    if (summary["type"] == "playout") {
      EXPECT_GT(summary["samples"], 0) << summary;
    }
  }

  // The second call only receives: inbound media, no outbound.
  EXPECT_TRUE(testing::eventually([&] {
    // One snapshot serves all four conditions. The sum over outbound video is 0 when no such
    // stream exists, which is the expected state of a call that only receives.
    const Json received = peer_named(snapshot(), "b")["media"];
    return total(received, "inbound", "video", "frames") > 10 &&
           total(received, "inbound", "video", "width") == kTheirWidth &&
           total(received, "inbound", "audio", "packets") > 10 &&
           total(received, "outbound", "video", "packets") == 0;
  })) << peer_named(snapshot(), "b");

  // The camera slot stopped: its stream no longer active, and its transceiver stopped once
  // negotiated again.
  ASSERT_TRUE(harness.invoke("native_peer_stop_slots", {{"id", "a"}, {"slots", {"camera"}}}));
  for (const Json& summary : peer_named(snapshot(), "a")["media"]) {
    if (summary["type"] == "outbound" && summary["kind"] == "video") {
      EXPECT_EQ(summary["active"], false) << summary;
    }
  }
  ASSERT_TRUE(first->negotiate());
  const Json slots = peer_named(snapshot(), "a")["slots"];
  // A stopped slot stays in the list, so the positions still follow the order of declaration: 0 is
  // the microphone, 1 the camera. The microphone keeps its direction, and the stopped slot has no
  // sender left to show.
  ASSERT_EQ(slots.size(), 2u) << slots;
  EXPECT_EQ(slots[0]["direction"], "Some(SendRecv)") << slots;
  EXPECT_EQ(slots[1]["direction"], "Some(Stopped)") << slots;
  EXPECT_EQ(slots[1]["senderEnabled"], nullptr) << slots;

  // The second peer vanishes mid-call: its call is still reported until we close it.
  listened.signal(SIGKILL);
  EXPECT_EQ(peer_named(snapshot(), "b")["slots"].size(), 2u);
  ASSERT_TRUE(harness.invoke("native_peer_close", {{"id", "b"}}));
  seen = snapshot();
  EXPECT_EQ(seen["peers"].size(), 1u);
  // Closing b takes the owners from 3 to 2: the playout of call a and the microphone, which goes
  // on recording.
  EXPECT_EQ(seen["audio"]["owners"], 2) << seen["audio"];
  EXPECT_EQ(seen["audio"]["recordingEnabled"], true);
}

}  // namespace
}  // namespace ruvovi::calls
