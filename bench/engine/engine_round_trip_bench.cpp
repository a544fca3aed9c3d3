// Engine round trips: a bare Node echo over pipes beside the same engine reached
// through agent_host_request, measured in one run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>

#include "engine/agent_host.hpp"
#include "engine/node_preference.hpp"
#include "engine/support/engine_harness.hpp"
#include "engine/support/folder_fixture.hpp"
#include "engine/zoz_state.hpp"

namespace ruvovi::engine {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 1000;
constexpr int kInFlight = 64;

double median_us(std::vector<double>& samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_BareNodeEcho(benchmark::State& state) {
  SpawnOptions options{.program = RUVOVI_ENGINE_NODE,
                       .args = {RUVOVI_INSTANT_ENGINE},
                       .environment = Environment::process(),
                       .stdin_mode = StdioPipe{},
                       .stdout_mode = StdioPipe{},
                       .stderr_mode = StdioInherit{}};
  auto child = spawn_child(options);
  if (!child) return state.SkipWithError(child.error().c_str());
  const std::string line = R"({"id":"req-1","method":"catalog"})"
                           "\n";
  std::vector<double> samples;
  std::string pending;
  char buffer[8192];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      const auto start = Clock::now();
      (void)!::write((*child)->stdin_pipe.get(), line.data(), line.size());
      while (pending.find('\n') == std::string::npos) {
        ssize_t got = ::read((*child)->stdout_pipe.get(), buffer, sizeof buffer);
        if (got <= 0) return state.SkipWithError("echo ended");
        pending.append(buffer, static_cast<std::size_t>(got));
      }
      pending.erase(0, pending.find('\n') + 1);
      samples.push_back(micros(Clock::now() - start));
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["median_us"] = median_us(samples);
  (*child)->kill();
}

// An installation whose engine is the instant engine.
class HostBench {
 public:
  HostBench() {
    tree.folder("res/runtime/zoz-app/zoz-host");
    fs::create_symlink(RUVOVI_INSTANT_ENGINE, tree / "res/runtime/zoz-app/zoz-host/rpc.mjs");
    (void)write_node_preference(tree / "home", {RUVOVI_ENGINE_NODE, "system"});
    places.resource_dir = tree / "res";
    places.source_dir = tree / "nowhere/src";
    places.environment = Environment::process().with("HOME", (tree / "home").string());
  }
  ~HostBench() { state->stop_agent_engines(); }

  asio::awaitable<Result<Json>> request() {
    return agent_host_request(harness.app, *state, {{"method", "catalog"}}, false);
  }

  fixtures::FolderFixture tree;
  EnginePlaces places;
  fixtures::EngineHarness harness;
  std::shared_ptr<ZozState> state = std::make_shared<ZozState>([this](App&) { return places; });
};

asio::awaitable<std::vector<double>> timed_requests(HostBench& bench, int count) {
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    auto reply = co_await bench.request();
    samples.push_back(reply ? micros(Clock::now() - start) : -1);
  }
  co_return samples;
}

void BM_AgentHostRequest(benchmark::State& state) {
  HostBench bench;
  if (!bench.harness.run(bench.request())) return state.SkipWithError("engine did not start");
  std::vector<double> samples;
  for (auto _ : state) {
    auto batch = bench.harness.run(timed_requests(bench, kBatch));
    if (std::ranges::count(batch, -1.0) > 0) return state.SkipWithError("request failed");
    samples.insert(samples.end(), batch.begin(), batch.end());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["median_us"] = median_us(samples);
}

void BM_AgentHostRequestsInFlight(benchmark::State& state) {
  HostBench bench;
  if (!bench.harness.run(bench.request())) return state.SkipWithError("engine did not start");
  const int per_task = kBatch / 4;
  for (auto _ : state) {
    std::vector<std::future<std::vector<double>>> tasks;
    for (int i = 0; i < kInFlight; ++i)
      tasks.push_back(bench.harness.start(timed_requests(bench, per_task)));
    for (auto& task : tasks) {
      if (std::ranges::count(task.get(), -1.0) > 0) return state.SkipWithError("request failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kInFlight * per_task);
}

BENCHMARK(BM_BareNodeEcho)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AgentHostRequest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AgentHostRequestsInFlight)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ruvovi::engine
