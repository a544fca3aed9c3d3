// A whole desktop_env_status through the dispatcher, beside the same version
// queries run bare through run_with_timeout: the same stand-in programs, as many
// runs, and Docker's query beside the others. Goal: the status within 1.2x.
#include <benchmark/benchmark.h>

#include <future>

#include "environment/desktop_env_fixture.hpp"
#include "platform/process_runner.hpp"

namespace ruvovi::testing {
namespace {

using namespace std::chrono_literals;

struct BenchMachine {
  BenchMachine() {
    machine.tool("home/.rovidarari/runtime/node/bin/node", "echo v20.19.0");
    machine.tool("sys/usr/local/bin/node", "echo v22.3.0");
    machine.tool("sys/usr/bin/git", "echo 'git version 2.39.5'");
    machine.tool("sys/usr/bin/docker", "echo 24.0.7");
  }
  std::filesystem::path at(const char* relative) const { return machine.tree / relative; }
  DesktopEnvMachine machine;
};

void BM_StatusThroughTheDispatcher(benchmark::State& state) {
  BenchMachine bench;
  CommandCaller<> caller(desktop_env::desktop_env_command_rows(bench.machine.settings()));
  for (auto _ : state) benchmark::DoNotOptimize(caller.call("desktop_env_status"));
}

void BM_BareVersionQueries(benchmark::State& state) {
  BenchMachine bench;
  const auto own = bench.at("home/.rovidarari/runtime/node/bin/node");
  const auto detected = bench.at("sys/usr/local/bin/node");
  const auto git = bench.at("sys/usr/bin/git");
  const auto docker = bench.at("sys/usr/bin/docker");
  for (auto _ : state) {
    auto engine = std::async(std::launch::async, [&docker] {
      return run_with_timeout(docker, {"version", "--format", "{{.Server.Version}}"}, 2s);
    });
    // The search's probe of the detected runtime, Git, then each runtime's description.
    benchmark::DoNotOptimize(run_with_timeout(detected, {"-v"}, 2s));
    benchmark::DoNotOptimize(run_with_timeout(git, {"--version"}, 2s));
    benchmark::DoNotOptimize(run_with_timeout(own, {"-v"}, 2s));
    benchmark::DoNotOptimize(run_with_timeout(detected, {"-v"}, 2s));
    benchmark::DoNotOptimize(engine.get());
  }
}

BENCHMARK(BM_StatusThroughTheDispatcher)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareVersionQueries)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ruvovi::testing
