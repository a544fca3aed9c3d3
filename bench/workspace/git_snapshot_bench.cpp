// git_snapshot through the dispatcher and the real engine on a 10,000-file
// repository, interleaved with the bare `git status` it runs, in one run.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>

#include "core/dispatcher.hpp"
#include "engine/node_preference.hpp"
#include "engine/support/engine_harness.hpp"
#include "engine/support/folder_fixture.hpp"
#include "engine/zoz_state.hpp"
#include "workspace/workspace_commands.hpp"

namespace ruvovi::workspace {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10'000;

double median_ms(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class SnapshotBench {
 public:
  SnapshotBench() {
    fs::create_directories(tree / "res/runtime");
    fs::create_symlink(fs::path(RUVOVI_SOURCE_DIR) / "runtime/zoz-app",
                       tree / "res/runtime/zoz-app");
    (void)engine::write_node_preference(tree / "home", {RUVOVI_ENGINE_NODE, "system"});
    environment = Environment::process()
                      .with("HOME", (tree / "home").string())
                      .with("GIT_CONFIG_NOSYSTEM", "1")
                      .with("GIT_CONFIG_GLOBAL", "");
    places.resource_dir = tree / "res";
    places.source_dir = tree / "nowhere/src";
    places.environment = environment;
    harness.states.manage(state);
  }
  ~SnapshotBench() { state->stop_agent_engines(); }

  // The repository from one fast-import stream, checked out, a few files changed.
  bool make_repository() {
    const fs::path stream_file = tree / "stream";
    {
      std::ofstream stream(stream_file, std::ios::binary);
      stream << "commit refs/heads/master\ncommitter B <b@bench.invalid> 0 +0000\ndata 4\nmany\n";
      for (int i = 0; i < kFiles; ++i) {
        const std::string content = "line " + std::to_string(i) + "\n";
        stream << "M 644 inline dir" << i / 100 << "/file" << i << ".txt\ndata " << content.size()
               << "\n"
               << content << "\n";
      }
    }
    fs::create_directories(repo);
    UniqueFd input(::open(stream_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!git({"init", "--quiet"}) || !git({"fast-import", "--quiet"}, StdioFd{input.get()}) ||
        !git({"reset", "--hard", "--quiet", "master"}))
      return false;
    for (int i = 0; i < 5; ++i)
      std::ofstream(repo / ("dir1/file1" + std::to_string(i) + ".txt")) << "x\n";
    std::ofstream(repo / "new.txt") << "new\n";
    return true;
  }

  bool git(std::vector<std::string> args, Stdio input = StdioNull{}) {
    SpawnOptions options{.program = "/usr/bin/git",
                         .args = std::move(args),
                         .environment = environment,
                         .working_dir = repo,
                         .stdin_mode = input};
    auto child = spawn_child(options);
    return child && (*child)->wait().success();
  }

  bool snapshot() {
    auto settled = std::make_shared<std::promise<bool>>();
    auto done = settled->get_future();
    Request request{"git_snapshot", Json{{"cwd", repo.string()}}, "main",
                    Responder([settled](Result<Answer> r) { settled->set_value(r.has_value()); })};
    return dispatcher.dispatch(request) && done.get();
  }

  engine::fixtures::FolderFixture tree;
  fs::path repo = tree / "repo";
  Environment environment;
  engine::EnginePlaces places;
  engine::fixtures::EngineHarness harness;
  std::shared_ptr<engine::ZozState> state =
      std::make_shared<engine::ZozState>([this](App&) { return places; });
  Dispatcher dispatcher{harness.app, workspace_command_rows()};
};

void BM_GitSnapshotBesideBareStatus(benchmark::State& state) {
  SnapshotBench bench;
  if (!bench.make_repository()) return state.SkipWithError("repository not made");
  if (!bench.snapshot()) return state.SkipWithError("engine did not answer");
  std::vector<double> engine_ms;
  std::vector<double> bare_ms;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!bench.snapshot()) return state.SkipWithError("snapshot failed");
    engine_ms.push_back(millis(Clock::now() - start));
    start = Clock::now();
    if (!bench.git({"status", "--porcelain=v2", "--branch", "-z"}))
      return state.SkipWithError("git status failed");
    bare_ms.push_back(millis(Clock::now() - start));
  }
  state.counters["snapshot_median_ms"] = median_ms(engine_ms);
  state.counters["bare_median_ms"] = median_ms(bare_ms);
  state.counters["ratio"] = median_ms(engine_ms) / median_ms(bare_ms);
}

BENCHMARK(BM_GitSnapshotBesideBareStatus)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(60);

}  // namespace
}  // namespace ruvovi::workspace
