// Call diagnostics from statistics fixtures and transceivers made by the test, and the
// snapshot of a state without peers or factory.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <limits>

#include "calls/calls_diagnostics.hpp"
#include "calls/native_peer.hpp"
#include "calls/relayed_pair.hpp"
#include "calls/stats_summary.hpp"
#include "calls/transceiver_diagnostics.hpp"

namespace ruvovi::calls {
namespace {

// JSON cannot spell NaN or infinity, so a member given one of these is expected as null, which
// keeps it apart from the 0.0 of a missing member.
constexpr double kStatsNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kStatsInf = std::numeric_limits<double>::infinity();

// Turns "no summary" into a text that cannot equal a dumped object, since that starts with a
// brace.
std::string summary_text(const Json& object) {
  auto summary = summarize_rtc_stats(object);
  return summary ? summary->dump() : "none";
}

// Texts are compared byte for byte, so the rows also fix the number types and defaults: a missing
// count is 0, a missing measure 0.0, a missing name an empty string. Members without a place in
// the summary, such as clockRate and ssrc, are dropped. The byte count 1 << 40 must come out as
// 1099511627776, which 32 bits cannot hold, and packetsLost must keep its sign. A count of the
// wrong type, "many", falls back to 0.
TEST(StatsSummary, EachSummarizedTypeWithItsMembersInKeyOrder) {
  const struct {
    Json object;
    const char* summary;
  } cases[] = {
      {{{"type", "codec"}, {"id", "CIT01_111"}, {"mimeType", "audio/opus"}, {"clockRate", 48000}},
       R"({"id":"CIT01_111","mimeType":"audio/opus","type":"codec"})"},
      {{{"type", "inbound-rtp"},
        {"kind", "video"},
        {"mid", "1"},
        {"codecId", "c1"},
        {"packetsReceived", 120},
        {"bytesReceived", std::uint64_t{1} << 40},
        {"packetsLost", -3},
        {"jitter", 0.25},
        {"framesDecoded", 30},
        {"frameWidth", 640},
        {"frameHeight", 480},
        {"ssrc", 7}},
       R"({"audioEnergy":0.0,"audioLevel":0.0,"bytes":1099511627776,"codecId":"c1",)"
       R"("concealedSamples":0,"frames":30,"height":480,"jitter":0.25,"kind":"video",)"
       R"("lost":-3,"mid":"1","packets":120,"samples":0,"type":"inbound","width":640})"},
      {{{"type", "inbound-rtp"},
        {"kind", "audio"},
        {"totalSamplesReceived", 48000},
        {"audioLevel", kStatsNaN},
        {"totalAudioEnergy", kStatsInf},
        {"concealedSamples", 12},
        {"jitter", -kStatsInf}},
       R"({"audioEnergy":null,"audioLevel":null,"bytes":0,"codecId":"","concealedSamples":12,)"
       R"("frames":0,"height":0,"jitter":null,"kind":"audio","lost":0,"mid":"","packets":0,)"
       R"("samples":48000,"type":"inbound","width":0})"},
      {{{"type", "outbound-rtp"},
        {"kind", "video"},
        {"mid", "0"},
        {"codecId", "c2"},
        {"packetsSent", 9},
        {"bytesSent", 9000},
        {"framesEncoded", 8},
        {"framesPerSecond", 24.5},
        {"frameWidth", 320},
        {"frameHeight", 240},
        {"active", true},
        {"encoderImplementation", "libvpx"},
        {"qualityLimitationReason", "bandwidth"}},
       R"({"active":true,"bytes":9000,"codecId":"c2","encoder":"libvpx","fps":24.5,"frames":8,)"
       R"("height":240,"kind":"video","mid":"0","packets":9,"qualityLimitedBy":"Bandwidth",)"
       R"("type":"outbound","width":320})"},
      {{{"type", "outbound-rtp"}, {"kind", "audio"}, {"qualityLimitationReason", "none"}},
       R"({"active":false,"bytes":0,"codecId":"","encoder":"","fps":0.0,"frames":0,"height":0,)"
       R"("kind":"audio","mid":"","packets":0,"qualityLimitedBy":"None","type":"outbound",)"
       R"("width":0})"},
      {{{"type", "media-source"},
        {"kind", "audio"},
        {"trackIdentifier", "mic"},
        {"audioLevel", 0.5},
        {"totalSamplesDuration", 1.5}},
       R"({"audioLevel":0.5,"fps":0.0,"frames":0,"kind":"audio","samplesDuration":1.5,)"
       R"("track":"mic","type":"source"})"},
      {{{"type", "media-source"},
        {"kind", "video"},
        {"frames", 300},
        {"framesPerSecond", kStatsNaN}},
       R"({"audioLevel":0.0,"fps":null,"frames":300,"kind":"video","samplesDuration":0.0,)"
       R"("track":"","type":"source"})"},
      {{{"type", "media-playout"}, {"totalSamplesDuration", 2.0}, {"totalSamplesCount", 96000}},
       R"({"samples":96000,"samplesDuration":2.0,"type":"playout"})"},
      {{{"type", "media-playout"}, {"totalSamplesCount", "many"}},
       R"({"samples":0,"samplesDuration":0.0,"type":"playout"})"},
  };
  // The rows share this one line, so the dumped input is what tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(summary_text(c.object), c.summary) << c.object.dump();
}

// The type must match whole and in the same case: "remote-inbound-rtp" is not taken for
// "inbound-rtp", nor "Codec" for "codec".
TEST(StatsSummary, OtherTypesHaveNone) {
  for (const char* type :
       {"transport", "candidate-pair", "local-candidate", "remote-candidate", "data-channel",
        "peer-connection", "remote-inbound-rtp", "remote-outbound-rtp", "certificate", "", "Codec"})
    EXPECT_EQ(summary_text({{"type", type}, {"id", "x"}}), "none") << type;
  // An object without a type, and below it a value that is no object, give no summary instead of
  // throwing.
  EXPECT_EQ(summary_text({{"id", "x"}}), "none");
  EXPECT_EQ(summary_text(Json::array()), "none");
}

// Id and kind are fixed because the diagnostics under test show only the enabled flag.
std::shared_ptr<rtc::MediaTrack> track(bool enabled) {
  auto made = std::make_shared<rtc::MediaTrack>("t", rtc::MediaKind::Audio);
  made->set_enabled(enabled);
  return made;
}

// The view holds the mid, the desired direction, the current one, then the sender's and the
// receiver's track. The printed direction is the current one, while the desired one picks the
// flags: SendRecv shows both, SendOnly the sender's, RecvOnly the receiver's, Inactive neither.
// The first row has no current direction and still shows its sender. A flag that would show is
// null when its track is missing, as in row "5".
TEST(TransceiverDiagnostics, TheDesiredDirectionDecidesWhichFlagsShow) {
  using rtc::TransceiverDirection;
  // Row "0" pairs a disabled sender with an enabled receiver, so swapping the two would fail.
  const auto on = track(true);
  const auto off = track(false);
  const struct {
    TransceiverView view;
    // The expected texts need the j delimiter: "Some(SendRecv)" followed by a quote would end a
    // plain raw string.
    const char* shown;
  } cases[] = {
      {{std::nullopt, TransceiverDirection::SendRecv, std::nullopt, on, nullptr},
       R"j({"direction":"None","mid":null,"receiverEnabled":null,"senderEnabled":true})j"},
      {{"0", TransceiverDirection::SendRecv, TransceiverDirection::SendRecv, off, on},
       R"j({"direction":"Some(SendRecv)","mid":"0","receiverEnabled":true,"senderEnabled":false})j"},
      {{"1", TransceiverDirection::SendOnly, TransceiverDirection::SendOnly, on, on},
       R"j({"direction":"Some(SendOnly)","mid":"1","receiverEnabled":null,"senderEnabled":true})j"},
      {{"2", TransceiverDirection::RecvOnly, TransceiverDirection::RecvOnly, on, off},
       R"j({"direction":"Some(RecvOnly)","mid":"2","receiverEnabled":false,"senderEnabled":null})j"},
      {{"3", TransceiverDirection::Inactive, TransceiverDirection::Inactive, on, on},
       R"j({"direction":"Some(Inactive)","mid":"3","receiverEnabled":null,"senderEnabled":null})j"},
      {{"5", TransceiverDirection::SendRecv, TransceiverDirection::RecvOnly, nullptr, nullptr},
       R"j({"direction":"Some(RecvOnly)","mid":"5","receiverEnabled":null,"senderEnabled":null})j"},
  };
  for (const auto& c : cases) EXPECT_EQ(transceiver_diagnostics(c.view).dump(), c.shown);
}

// Candidates, pairs and transports are tied together by id alone: a transport names a pair, and
// the pair names one local and one remote candidate.
Json stats_candidate(const char* type, const char* id, const char* candidate_type) {
  return {{"type", type}, {"id", id}, {"candidateType", candidate_type}};
}
Json stats_pair(const char* id, const char* local, const char* remote) {
  return {{"type", "candidate-pair"},
          {"id", id},
          {"localCandidateId", local},
          {"remoteCandidateId", remote}};
}
Json stats_transport(const char* selected) {
  return {{"type", "transport"}, {"selectedCandidatePairId", selected}};
}

// One relayed end is enough: "ours" joins L-relay to R-host and counts, as does "theirs" with
// R-relay on the far side. With several transports, one relayed selection makes the answer true. A
// selected id that no pair has gives false, not an error.
TEST(RelayedPair, OnlyTheSelectedPairsCandidatesCount) {
  // Relay candidates are in the report for all cases, so the false rows show that their mere
  // presence does not count. The elements are objects, so the braces build a JSON array that can
  // be appended to.
  const Json candidates = {stats_candidate("local-candidate", "L-host", "host"),
                           stats_candidate("local-candidate", "L-relay", "relay"),
                           stats_candidate("remote-candidate", "R-host", "host"),
                           stats_candidate("remote-candidate", "R-relay", "relay"),
                           stats_pair("direct", "L-host", "R-host"),
                           stats_pair("ours", "L-relay", "R-host"),
                           stats_pair("theirs", "L-host", "R-relay"),
                           stats_pair("crossed", "R-relay", "L-relay")};
  const struct {
    std::vector<Json> transports;
    bool relayed;
  } cases[] = {
      {{}, false},
      {{stats_transport("")}, false},
      {{stats_transport("direct")}, false},
      {{stats_transport("ours")}, true},
      {{stats_transport("theirs")}, true},
      {{stats_transport("crossed")},
       false},  // each id is looked up among its own side's candidates
      {{stats_transport("direct"), stats_transport("ours")}, true},
      {{stats_transport("missing")}, false},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, or the transports of earlier rows would stay in the report and
    // turn later false rows true.
    Json report = candidates;
    for (const Json& t : c.transports) report.push_back(t);
    EXPECT_EQ(selected_pair_is_relayed(report), c.relayed) << Json(c.transports).dump();
  }
}

// Replaces the request for a peer's statistics, so the snapshot needs no live connection.
asio::awaitable<Result<Json>> no_report(NativePeer&) { co_return fail("not asked"); }

TEST(CallsDiagnostics, WithoutPeersOrFactoryTheSnapshotIsEmptyAndMakesNothing) {
  NativeCalls calls;
  asio::io_context io;
  // Spawning only queues the coroutine. It runs inside io.run(), which returns once no work is
  // left, so the future is ready by the time get() is called. Calling get() first would block this
  // thread for ever, as nothing else runs the context.
  auto snapshot = asio::co_spawn(io, native_calls_diagnostics(calls, no_report), asio::use_future);
  io.run();
  auto answer = snapshot.get();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // Audio is null here, not an object with zero owners, because no factory exists to ask.
  EXPECT_EQ(answer->dump(), R"({"audio":null,"peers":[]})");
  // Asking for diagnostics must only read: the runtime is still unset afterwards, and so is the
  // audio device.
  EXPECT_FALSE(calls.runtime.has_value());
  EXPECT_EQ(factory_audio_device(calls), nullptr);
}

}  // namespace
}  // namespace ruvovi::calls
