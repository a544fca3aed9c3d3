// A data call from native_peer_open to "connected", and the office-chat round trip measured at
// the command, beside two @roamhq/wrtc peers doing the same gathered, non-trickle flow.
// Goals: connect at most 1.3 times, round trip at most 2 times the wrtc pair ("ratio").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>

#include "data_call.hpp"
#include "figures.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::CommandHarness;
using testing::TestPeer;

constexpr int kRoundTrips = 1000;

void disconnect(CommandHarness& harness, TestPeer& peer) {
  must(harness.invoke("native_peer_close", {{"id", "bench"}}));
  peer.send({{"op", "close"}});
  peer.wait_event("closed");
}

void BM_DataCallConnect(benchmark::State& state) {
  CommandHarness harness;
  TestPeer peer;
  std::uint64_t channel = 1;
  std::vector<double> ours;
  for (auto _ : state) {
    const double elapsed = connect_data_call(harness, peer, "bench", channel++);
    state.SetIterationTime(elapsed / 1000.0);
    ours.push_back(elapsed);
    state.PauseTiming();
    disconnect(harness, peer);
    state.ResumeTiming();
  }
  std::vector<double> theirs;
  for (int i = 0; i < 5; ++i) {
    peer.send({{"op", "self-bench"}, {"count", 1}});
    if (auto result = peer.wait_event("bench", 60s))
      theirs.push_back((*result)["connectMs"].get<double>());
  }
  const double our_median = median(ours);
  state.counters["connect_median_ms"] = our_median;
  if (!theirs.empty()) {
    state.counters["wrtc_connect_median_ms"] = median(theirs);
    state.counters["ratio"] = our_median / median(theirs);
  }
}
BENCHMARK(BM_DataCallConnect)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_OfficeChatRoundTrip(benchmark::State& state) {
  CommandHarness harness;
  TestPeer peer;
  connect_data_call(harness, peer, "bench", 1);
  peer.send({{"op", "echo"}, {"on", true}});
  peer.wait_event("echo");
  std::vector<double> trips;
  int sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRoundTrips; ++i) {
      const std::string text = "ping " + std::to_string(sent++);
      const std::size_t from = harness.messages_sent();
      const auto started = Clock::now();
      must(harness.invoke("native_peer_data",
                          {{"id", "bench"}, {"operation", "send"}, {"text", text}}));
      if (!harness.wait_channel(
              1, [&](const Json& e) { return e["type"] == "dataMessage" && e["text"] == text; },
              20s, from)) {
        throw std::runtime_error("no echo");
      }
      trips.push_back(milliseconds(Clock::now() - started));
    }
  }
  peer.send({{"op", "self-bench"}, {"count", kRoundTrips}});
  auto theirs = peer.wait_event("bench", 120s);
  const double our_median = median(trips);
  state.counters["round_trip_median_ms"] = our_median;
  if (theirs) {
    const double their_median = (*theirs)["roundTripMs"].get<double>();
    state.counters["wrtc_round_trip_median_ms"] = their_median;
    state.counters["ratio"] = our_median / their_median;
  }
  disconnect(harness, peer);
}
BENCHMARK(BM_OfficeChatRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ruvovi::calls
