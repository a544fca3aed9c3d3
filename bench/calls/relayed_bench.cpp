// native_peer_relayed measured at the command beside getStats() of the @roamhq/wrtc peer at the
// other end of the same call (audio and video flowing both ways, and the chat), in the same run.
// Goal: a median at most 1.5 times the wrtc peer's ("ratio").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <future>
#include <stdexcept>

#include "calls/native_peer.hpp"
#include "data_call.hpp"
#include "support/synthetic_media.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::CommandHarness;
using testing::TestPeer;

constexpr int kRequests = 500;

// Their gathered offer with their tone and picture and the chat; our gathered answer with ours.
void connect(CommandHarness& harness, TestPeer& peer) {
  must(harness.invoke("native_peer_open", {{"id", "bench"},
                                           {"iceServers", Json::array()},
                                           {"dataOnly", true},
                                           {"events", CommandHarness::channel_arg(1)}}));
  peer.send({{"op", "open"}});
  peer.send(
      {{"op", "send-media"},
       {"video", {{"width", 320}, {"height", 240}, {"color", {40, 200, 90}}, {"moving", true}}},
       {"audio", Json::object()}});
  if (!peer.wait_event("sending")) throw std::runtime_error("the peer sends nothing");
  peer.send({{"op", "offer"}, {"channel", "office-chat"}});
  auto offer = peer.wait_event("offer");
  if (!offer) throw std::runtime_error("no offer");
  must(harness.invoke("native_peer_sdp", {{"id", "bench"},
                                          {"operation", "remote"},
                                          {"sdp", {{"type", "offer"}, {"sdp", (*offer)["sdp"]}}},
                                          {"gather", false}}));
  must(harness.invoke("native_peer_slots",
                      {{"id", "bench"},
                       {"slots",
                        {{{"slot", "mic"}, {"kind", "audio"}, {"trackId", "mic-1"}},
                         {{"slot", "camera"}, {"kind", "video"}, {"trackId", "camera-1"}}}},
                       {"sendOnly", false}}));
  Json answer = must(harness.invoke("native_peer_sdp",
                                    {{"id", "bench"}, {"operation", "answer"}, {"gather", true}}));
  peer.send({{"op", "remote"}, {"sdp", answer["sdp"]}});
  if (!harness.wait_channel(1, [](const Json& e) {
        return e["type"] == "connection" && e["state"] == "connected";
      })) {
    throw std::runtime_error("not connected");
  }
  must(harness.invoke("native_peer_wait_outbound",
                      {{"id", "bench"}, {"slots", Json::array({"mic", "camera"})}}));
}

// The check is measured on a report that names a selected pair.
void require_selected_pair(CommandHarness& harness) {
  auto peer = get_open_peer(*harness.calls, "bench");
  std::promise<Result<Json>> got;
  (*peer)->connection->get_stats([&](Result<Json> report) { got.set_value(std::move(report)); });
  const Json report = must(got.get_future().get());
  for (const Json& object : report) {
    if (object.value("type", "") == "transport" &&
        !object.value("selectedCandidatePairId", "").empty())
      return;
  }
  throw std::runtime_error("no selected pair in the report");
}

void BM_RelayedCheck(benchmark::State& state) {
  CommandHarness harness;
  TestPeer peer;
  auto picture = testing::SyntheticFeed::pattern(harness, "camera-1");
  auto tone = testing::SyntheticFeed::tone(harness, "mic-1");
  connect(harness, peer);
  require_selected_pair(harness);
  std::vector<double> ours;
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      const auto started = Clock::now();
      if (must(harness.invoke("native_peer_relayed", {{"id", "bench"}})) != Json(false))
        throw std::runtime_error("a direct call counted as relayed");
      ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
  }
  std::sort(ours.begin(), ours.end());
  const double our_median = ours[ours.size() / 2];
  state.counters["relayed_median_ms"] = our_median;
  peer.send({{"op", "stats-bench"}, {"count", kRequests}});
  if (auto theirs = peer.wait_event("stats-bench", 120s)) {
    const double their_median = (*theirs)["medianMs"].get<double>();
    state.counters["wrtc_get_stats_median_ms"] = their_median;
    state.counters["ratio"] = our_median / their_median;
  }
  must(harness.invoke("native_peer_close", {{"id", "bench"}}));
}
BENCHMARK(BM_RelayedCheck)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ruvovi::calls
