// The pure rules behind the bitrate, candidate, relay and outbound commands: statistics reports
// as webrtcbin 1.22 words them, sender parameters, encoder rates and slot lookups.
#include <gtest/gtest.h>

#include "calls/peer_ice.hpp"
#include "calls/relayed_pair.hpp"
#include "calls/rtc/encoder_rate.hpp"
#include "calls/rtc/sender_stats.hpp"
#include "calls/rtc/stats_candidates.hpp"
#include "calls/rtc/stats_outbound.hpp"
#include "calls/slot_senders.hpp"

namespace ruvovi::calls {
namespace {

// The object's id is built from the selected pair's id, so "p" gives "transport-p", and an empty
// selection still gives a well-formed object whose selectedCandidatePairId is "".
Json transport(const std::string& selected) {
  return {{"type", "transport"},
          {"id", "transport-" + selected},
          {"selectedCandidatePairId", selected}};
}
Json pair(const std::string& id, const std::string& local, const std::string& remote) {
  return {{"type", "candidate-pair"},
          {"id", id},
          {"localCandidateId", local},
          {"remoteCandidateId", remote}};
}
// The type is the label an object carries ("local-candidate" or "remote-candidate"), while kind is
// how the address was obtained. They are separate arguments so that a case can put the wrong label
// on an end without touching its kind.
Json candidate(const std::string& type, const std::string& id, const std::string& kind) {
  return {{"type", type}, {"id", id}, {"candidateType", kind}};
}

// The name becomes the suffix of the generated test's name, so it must be unique within the suite
// and made of letters and digits only.
struct RelayCase {
  const char* name;
  Json report;
  bool relayed;
};

class Relayed : public ::testing::TestWithParam<RelayCase> {};

TEST_P(Relayed, FromTheReport) {
  EXPECT_EQ(selected_pair_is_relayed(GetParam().report), GetParam().relayed);
}

// webrtcbin 1.22's wording: each end of a pair carries the other end's label.
Json swapped(const std::string& local_kind, const std::string& remote_kind) {
  // The order is fixed: 0 the transport, 1 the pair, 2 the end called L, 3 the end called R. The
  // CandidateLabels test reads the report by these positions, so new objects belong at the end.
  return Json::array({transport("p"), pair("p", "L", "R"),
                      candidate("remote-candidate", "L", local_kind),
                      candidate("local-candidate", "R", remote_kind)});
}

// The relabelling works in place, so the report is taken by value and handed back. That lets a
// case below hold the relabelled form within a single expression.
Json labelled(Json report) {
  rtc::label_candidates_by_pair(report);
  return report;
}

// A pair counts as relayed when either of its ends is a relay, but just for the pair the transport
// selected. An end is found by label and id together: RelayUnderTheOtherEndsId has a relay called
// L, yet under the remote label, so it is not taken for the pair's local end. The Swapped cases
// have the same shape and give true only because they are relabelled first. An empty selection
// matches nothing, even a pair whose id is also empty.
INSTANTIATE_TEST_SUITE_P(
    Reports, Relayed,
    ::testing::Values(
        RelayCase{"Empty", Json::array(), false},
        RelayCase{"NoTransport",
                  Json::array({pair("p", "L", "R"), candidate("local-candidate", "L", "relay"),
                               candidate("remote-candidate", "R", "relay")}),
                  false},
        RelayCase{"OnlyAnEmptySelectedPair",
                  Json::array({transport(""), pair("", "L", "R"),
                               candidate("local-candidate", "L", "relay")}),
                  false},
        RelayCase{"DirectPair",
                  Json::array({transport("p"), pair("p", "L", "R"),
                               candidate("local-candidate", "L", "host"),
                               candidate("remote-candidate", "R", "srflx")}),
                  false},
        RelayCase{"OnlyTheRemoteEndARelay",
                  Json::array({transport("p"), pair("p", "L", "R"),
                               candidate("local-candidate", "L", "host"),
                               candidate("remote-candidate", "R", "relay")}),
                  true},
        RelayCase{"OnlyTheLocalEndARelay",
                  Json::array({transport("p"), pair("p", "L", "R"),
                               candidate("local-candidate", "L", "relay"),
                               candidate("remote-candidate", "R", "host")}),
                  true},
        RelayCase{"RelayOnAPairNotSelected",
                  Json::array({transport("p"), pair("p", "L", "R"), pair("q", "X", "R"),
                               candidate("local-candidate", "L", "host"),
                               candidate("local-candidate", "X", "relay"),
                               candidate("remote-candidate", "R", "host")}),
                  false},
        RelayCase{"RelayUnderTheOtherEndsId",
                  Json::array({transport("p"), pair("p", "L", "R"),
                               candidate("remote-candidate", "L", "relay"),
                               candidate("local-candidate", "R", "host")}),
                  false},
        RelayCase{"SwappedLabelsRemoteRelay", labelled(swapped("host", "relay")), true},
        RelayCase{"SwappedLabelsLocalRelay", labelled(swapped("relay", "prflx")), true},
        RelayCase{"SwappedLabelsDirect", labelled(swapped("host", "host")), false},
        RelayCase{"NotAnArray", Json::object(), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CandidateLabels, EachEndOfAPairLabelledByThePair) {
  Json report = swapped("host", "relay");
  report.push_back(candidate("local-candidate", "lonely", "host"));
  rtc::label_candidates_by_pair(report);
  // The pair names L as its local end, so the remote label L came with is replaced. Its id and
  // kind must come through unchanged, which comparing whole objects checks.
  EXPECT_EQ(report[2], candidate("local-candidate", "L", "host"));
  EXPECT_EQ(report[3], candidate("remote-candidate", "R", "relay"));
  EXPECT_EQ(report[4], candidate("local-candidate", "lonely", "host"));  // no pair names it
  EXPECT_EQ(report[1], pair("p", "L", "R"));
}

// Filtering goes by type as well as ssrc. For sender 11 the outbound stream and the far side's
// remote-inbound view of it stay, while the inbound-rtp object goes although its ssrc is also 11.
// Objects that are not streams, here the codec and the transport, pass through, even when the
// sender has no ssrc at all.
TEST(SenderStats, OnlyTheSendersOwnStreams) {
  auto stream = [](const char* type, std::uint32_t ssrc) {
    return Json{{"type", type}, {"id", std::string(type) + std::to_string(ssrc)}, {"ssrc", ssrc}};
  };
  const Json report = Json::array(
      {stream("outbound-rtp", 11), stream("outbound-rtp", 22), stream("remote-inbound-rtp", 11),
       stream("remote-inbound-rtp", 22), stream("inbound-rtp", 11),
       stream("remote-outbound-rtp", 33), Json{{"type", "codec"}, {"id", "c"}}, transport("p")});
  EXPECT_EQ(rtc::sender_stats(report, {11}),
            Json::array({report[0], report[2], report[6], report[7]}));
  EXPECT_EQ(rtc::sender_stats(report, {}), Json::array({report[6], report[7]}));
}

// As webrtcbin 1.22 reports an audio and a video sender: both streams "video" with the video
// codec, no mid; the codec objects carry the right ssrcs.
TEST(OutboundStreams, KindMidAndCodecBySsrc) {
  // Every stream starts out as video with codec sink_1, whatever its ssrc, so a correct kind or
  // codec after mending can only come from the sender table and the codec objects.
  auto outbound = [](std::uint32_t ssrc) {
    return Json{{"type", "outbound-rtp"}, {"id", "out" + std::to_string(ssrc)},
                {"ssrc", ssrc},           {"kind", "video"},
                {"codecId", "sink_1"},    {"bytesSent", 9}};
  };
  auto codec = [](const char* id, const char* type, std::uint32_t ssrc) {
    return Json{{"type", "codec"}, {"id", id}, {"codecType", type}, {"ssrc", ssrc}};
  };
  // The codec with ssrc 44 decodes, so it must not be picked for the outbound stream 44. The last
  // object has no ssrc and must come through unchanged.
  Json report = Json::array({outbound(11), outbound(22), outbound(33), outbound(44),
                             codec("sink_0", "encode", 11), codec("sink_1", "encode", 22),
                             codec("src_0", "decode", 44), Json{{"type", "outbound-rtp"}}});
  // The expected report is derived from this copy, so any change to an object not edited below,
  // codecs included, fails the comparison.
  const Json before = report;
  rtc::mend_outbound_streams(report, {{11, {rtc::MediaKind::Audio, "audio1"}},
                                      {22, {rtc::MediaKind::Video, "video0"}},
                                      {44, {rtc::MediaKind::Audio, ""}}});
  Json want = before;
  // Stream 11 is an audio sender, so its kind, mid and codec all change. Stream 22 already had the
  // right kind and codec and gains just its mid.
  want[0].update({{"kind", "audio"}, {"mid", "audio1"}, {"codecId", "sink_0"}});
  want[1]["mid"] = "video0";
  // No encoding codec of its own: the borrowed codec goes; before a mid, none is named.
  want[3]["kind"] = "audio";
  want[3].erase("codecId");
  EXPECT_EQ(report, want);  // 33 is no sender of ours: left as it was
}

TEST(SenderParameters, ReadBackAsWrittenWithTheirEncodingCount) {
  // A sender made for two encodings reports two from the start, neither with a bitrate cap.
  rtc::RtpSender sender(2);
  EXPECT_EQ(sender.get_parameters().encodings.size(), 2u);
  EXPECT_FALSE(sender.get_parameters().encodings[0].max_bitrate_bps.has_value());
  rtc::RtpParameters written{{{0}, {300'000}}, rtc::DegradationPreference::MaintainResolution};
  ASSERT_TRUE(sender.set_parameters(written));
  EXPECT_EQ(sender.get_parameters(), written);

  // One encoding against the sender's two is refused, and the refusal leaves the earlier
  // parameters in force, including the degradation preference.
  rtc::RtpParameters fewer{{{1}}, rtc::DegradationPreference::Balanced};
  EXPECT_EQ(sender.set_parameters(fewer).error(),
            "an RtcError occurred: Internal - Attempted to set RtpParameters with different "
            "encoding count");
  EXPECT_EQ(sender.get_parameters(), written);
}

// A cap of 0 means that none was set. The expected rate pairs the encoder's property name with its
// value, and no value means the property has nothing to be set to.
struct RateCase {
  rtc::EncoderKind kind;
  std::uint64_t cap;
  int width;
  int height;
  rtc::EncoderRate rate;
};

TEST(EncoderRate, CapsBecomeTargetRates) {
  using rtc::EncoderKind;
  // Caps are held to a range for each encoder. A cap of 2^40 becomes 2147483647 for VP8 and
  // 4294967295 for H264, the largest signed and unsigned 32-bit values, and Opus stays within 4000
  // to 650000. The uncapped rows sit on both sides of a step: 320x240 gives 600000 but one more
  // column gives 1700000, and 960x540 gives 2000000 where 961x540 gives 2500000. A frame size not
  // yet known, 0x0, takes the lowest ceiling.
  const RateCase cases[] = {
      {EncoderKind::Vp8, 300'000, 640, 480, {"target-bitrate", 300'000}},
      {EncoderKind::Vp9, 1, 640, 480, {"target-bitrate", 1}},
      {EncoderKind::Vp8, 1ull << 40, 640, 480, {"target-bitrate", 2147483647}},
      {EncoderKind::H264, 500'000, 1280, 720, {"bitrate", 500'000}},
      {EncoderKind::H264, 1ull << 40, 1280, 720, {"bitrate", 4294967295}},
      {EncoderKind::Opus, 1, 0, 0, {"bitrate", 4000}},
      {EncoderKind::Opus, 32'000, 0, 0, {"bitrate", 32'000}},
      {EncoderKind::Opus, 10'000'000, 0, 0, {"bitrate", 650'000}},
      {EncoderKind::Opus, 0, 0, 0, {"bitrate", std::nullopt}},
      // No cap: the default ceiling of the frame size.
      {EncoderKind::Vp8, 0, 320, 240, {"target-bitrate", 600'000}},
      {EncoderKind::Vp8, 0, 321, 240, {"target-bitrate", 1'700'000}},
      {EncoderKind::Vp9, 0, 640, 480, {"target-bitrate", 1'700'000}},
      {EncoderKind::Vp8, 0, 960, 540, {"target-bitrate", 2'000'000}},
      {EncoderKind::H264, 0, 961, 540, {"bitrate", 2'500'000}},
      {EncoderKind::Vp8, 0, 1920, 1080, {"target-bitrate", 2'500'000}},
      {EncoderKind::Vp8, 0, 0, 0, {"target-bitrate", 600'000}},
  };
  for (const RateCase& c : cases) {
    EXPECT_EQ(rtc::encoder_rate(c.kind, c.cap, c.width, c.height), c.rate)
        << static_cast<int>(c.kind) << " " << c.cap << " " << c.width << "x" << c.height;
  }
}

TEST(IceCandidateOf, AbsentMidIsEmptyAndAbsentIndexZero) {
  const struct {
    std::optional<std::string> mid;
    std::optional<std::int32_t> index;
    std::string given_mid;
    // The last row shows that defaults replace absent values only: an index of -1 that was given
    // is passed on as it is.
    std::int32_t given_index;
  } cases[] = {{std::nullopt, std::nullopt, "", 0},
               {"audio", std::nullopt, "audio", 0},
               {std::nullopt, 2, "", 2},
               {"", -1, "", -1}};
  for (const auto& c : cases) {
    const rtc::IceCandidate given = ice_candidate_of({"candidate:x", c.mid, c.index});
    EXPECT_EQ(given.candidate, "candidate:x");
    EXPECT_EQ(given.sdp_mid, c.given_mid);
    EXPECT_EQ(given.sdp_mline_index, c.given_index);
  }
}

TEST(SlotSenders, InTheAskedOrderOrTheFirstMissing) {
  const SlotSenders slots = {{"camera", std::make_shared<rtc::RtpSender>()},
                             {"mic", std::make_shared<rtc::RtpSender>()}};
  // A slot asked for twice appears twice, so the answer lines up with the request position by
  // position.
  auto found = lookup_slot_senders(slots, {"mic", "camera", "mic"});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, (std::vector{slots.at("mic"), slots.at("camera"), slots.at("mic")}));
  // The result shares ownership: with mic listed twice, its count is 3 until this clear. Without
  // it the count checked at the end could not be 1.
  found->clear();
  EXPECT_TRUE(lookup_slot_senders(slots, {})->empty());
  // The lookup finds mic before it fails on screen, so this call also checks that a failed lookup
  // keeps no reference to the senders already found.
  EXPECT_EQ(lookup_slot_senders(slots, {"mic", "screen", "nope"}).error(), "missing-media-sender");
  EXPECT_EQ(slots.at("mic").use_count(), 1);  // what was taken is given back
}

}  // namespace
}  // namespace ruvovi::calls
