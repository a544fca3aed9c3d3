// native_calls_diagnostics over four calls with audio and video flowing both ways, beside the
// four bare statistics requests of the same connections, alternating in one run. Goal: at most
// 1.3 times ("ratio"); the machine's load average rides along ("load1").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <future>
#include <memory>
#include <vector>

#include "bare_statistics.hpp"
#include "calls/calls_diagnostics.hpp"
#include "calls/native_peer.hpp"
#include "data_call.hpp"
#include "figures.hpp"
#include "media_call.hpp"

namespace ruvovi::calls {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPeers = 4;

double milliseconds_since(Clock::time_point started) {
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

void BM_CallsDiagnostics(benchmark::State& state) {
  testing::CommandHarness harness;
  std::vector<std::unique_ptr<testing::TestPeer>> peers;
  std::vector<std::unique_ptr<MediaCall>> calls;
  std::vector<std::shared_ptr<rtc::PeerConnection>> connections;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(std::make_unique<testing::TestPeer>());
    const std::string id = "peer-" + std::to_string(i);
    calls.push_back(std::make_unique<MediaCall>(harness, *peers.back(), id, i + 1));
    connections.push_back(harness.calls->peers.at(id)->connection);
  }
  const PeerStatsRequest stats = connection_stats();
  std::vector<double> ours;
  std::vector<double> bare;
  for (auto _ : state) {
    auto started = Clock::now();
    Json snapshot =
        must(asio::co_spawn(harness.runtime.executor(),
                            native_calls_diagnostics(*harness.calls, stats), asio::use_future)
                 .get());
    ours.push_back(milliseconds_since(started));
    state.SetIterationTime(ours.back() / 1000.0);
    if (snapshot["peers"].size() != kPeers) throw std::runtime_error("peers missing");
    state.PauseTiming();
    started = Clock::now();
    bare_statistics(connections);
    bare.push_back(milliseconds_since(started));
    state.ResumeTiming();
  }
  state.counters["diagnostics_median_ms"] = median(ours);
  state.counters["bare_stats_median_ms"] = median(bare);
  state.counters["ratio"] = median(ours) / median(bare);
  state.counters["load1"] = load_average();
}
BENCHMARK(BM_CallsDiagnostics)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ruvovi::calls
