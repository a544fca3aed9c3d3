// The meter's loopback pair with a synthetic tone as its track: one audio section under the
// meter's stream id, the two connections meeting on 127.0.0.1, the sending side measuring
// the track, and ending closing both.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <future>

#include "calls/media_tracks.hpp"
#include "calls/microphone_meter.hpp"
#include "support/eventually.hpp"
#include "support/synthetic_media.hpp"

namespace ruvovi::calls {
namespace {

using rtc::PeerConnectionState;

// Counts matches anywhere in the text, not only at line starts. The search resumes one character
// after each hit, so overlapping matches count too.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Blocks the test thread until the statistics callback has delivered its report, so the promise
// can live on this stack and be captured by reference. A failed report and one without a matching
// audio source both give -1, which cannot be mistaken for a real level.
double source_level(rtc::PeerConnection& connection, const std::string& track_id) {
  std::promise<Result<Json>> report;
  connection.get_stats([&](Result<Json> got) { report.set_value(std::move(got)); });
  const Result<Json> got = report.get_future().get();
  if (!got) return -1;
  for (const Json& object : *got) {
    if (object.value("type", "") == "media-source" && object.value("kind", "") == "audio" &&
        object.value("trackIdentifier", "") == track_id)
      return object.value("audioLevel", -1.0);
  }
  return -1;
}

TEST(MicrophoneMeterPair, CarriesTheTrackToItselfOnLoopbackAndMeasuresIt) {
  testing::CommandHarness harness;
  auto feed = testing::SyntheticFeed::tone(harness, "tone");
  auto track = media_track_of(*harness.calls, "tone");
  auto factory = get_peer_factory(*harness.calls);
  ASSERT_TRUE(track && factory);
  auto made = std::make_shared<MeterConnections>();
  // The set-up runs as a coroutine on the harness's runtime while this thread blocks on the
  // future. The test keeps its own reference to `made` because that object closes the pair at the
  // end.
  auto opening = asio::co_spawn(harness.runtime.executor(),
                                open_microphone_meter(*factory, *track, made), asio::use_future);
  Result<MicrophoneMeter> meter = opening.get();
  ASSERT_TRUE(meter) << meter.error();

  auto offer = meter->sending->current_local_description();
  ASSERT_TRUE(offer);
  // One "m=" in total and one "m=audio" together prove that audio is the sole section.
  EXPECT_EQ(count_of(offer->sdp, "m="), 1u) << offer->sdp;
  EXPECT_EQ(count_of(offer->sdp, "m=audio"), 1u) << offer->sdp;
  EXPECT_EQ(count_of(offer->sdp, "a=msid:microphone-test tone"), 1u) << offer->sdp;
  auto answer = meter->receiving->current_local_description();
  ASSERT_TRUE(answer);
  EXPECT_GT(count_of(answer->sdp, " 127.0.0.1 "), 0u) << answer->sdp;
  // Equal counts mean that no candidate carries another address. The spaces on both sides matter:
  // an origin or connection line ends with its address, so it has no trailing space and is not
  // counted.
  EXPECT_EQ(count_of(answer->sdp + offer->sdp, "candidate:"),
            count_of(answer->sdp + offer->sdp, " 127.0.0.1 "));

  EXPECT_TRUE(testing::eventually([&] {
    return meter->sending->connection_state() == PeerConnectionState::Connected &&
           meter->receiving->connection_state() == PeerConnectionState::Connected;
  }));
  double level = -1;
  EXPECT_TRUE(testing::eventually([&] {
    level = source_level(*meter->sending, "tone");
    // A peak of 8000 on the 16-bit scale is about 0.2441, so readings from about 0.2431 to 0.2451
    // pass.
    return std::abs(level - 8000 / 32767.0) < 0.001;
  })) << level;

  // Both states are read straight after this call with no waiting, so `end` must have closed the
  // connections by the time it returns.
  made->end();
  EXPECT_EQ(meter->sending->connection_state(), PeerConnectionState::Closed);
  EXPECT_EQ(meter->receiving->connection_state(), PeerConnectionState::Closed);
}

}  // namespace
}  // namespace ruvovi::calls
