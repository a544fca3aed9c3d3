// mcp_call "echo" round trips per second through the dispatcher and the real engine on
// its pooled stdio fixture server, beside the SDK's own client calling the same server
// program from a bare Node script, in turns in the same run, both warmed up first.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "../support/median.hpp"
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

constexpr int kWarmUpCalls = 2'000;
constexpr int kCallsPerTurn = 1'000;
const std::string kFixture = RUVOVI_SOURCE_DIR "/runtime/zoz-app/fixtures/mcp_tool_server.mjs";

class ThroughEngine {
 public:
  ThroughEngine() {
    fs::create_directories(tree / "res/runtime");
    fs::create_directories(tree / "work");
    fs::create_symlink(fs::path(RUVOVI_SOURCE_DIR) / "runtime/zoz-app",
                       tree / "res/runtime/zoz-app");
    (void)engine::write_node_preference(tree / "home", {RUVOVI_ENGINE_NODE, "system"});
    places.resource_dir = tree / "res";
    places.source_dir = tree / "nowhere/src";
    places.environment = Environment::process().with("HOME", (tree / "home").string());
    harness.states.manage(state);
  }
  ~ThroughEngine() { state->stop_agent_engines(); }

  bool call() {
    Json server = {{"id", "fixture"},
                   {"transport", "stdio"},
                   {"command", RUVOVI_ENGINE_NODE},
                   {"args", {kFixture}},
                   {"env", Json::object()}};
    Json input = {{"server", std::move(server)},
                  {"tool", "echo"},
                  {"arguments", {{"text", "bench"}}},
                  {"cwd", (tree / "work").string()},
                  {"accountId", "bench"},
                  {"projectId", nullptr}};
    auto settled = std::make_shared<std::promise<bool>>();
    auto done = settled->get_future();
    Request request{"mcp_call", Json{{"input", std::move(input)}}, "main",
                    Responder([settled](Result<Answer> r) { settled->set_value(r.has_value()); })};
    return dispatcher.dispatch(request) && done.get();
  }

  // Calls per second over `calls` calls, 0 when one fails.
  double rate(int calls) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
      if (!call()) return 0;
    return calls / std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  engine::fixtures::FolderFixture tree;
  engine::EnginePlaces places;
  engine::fixtures::EngineHarness harness;
  std::shared_ptr<engine::ZozState> state =
      std::make_shared<engine::ZozState>([this](App&) { return places; });
  Dispatcher dispatcher{harness.app, workspace_command_rows()};
};

// The bare script, asked for one turn at a time over its standard streams.
class BareClient {
 public:
  BareClient() {
    SpawnOptions options{.program = RUVOVI_ENGINE_NODE,
                         .args = {RUVOVI_BARE_MCP_CLIENT, kFixture},
                         .environment = Environment::process(),
                         .stdin_mode = StdioPipe{},
                         .stdout_mode = StdioPipe{}};
    if (auto spawned = spawn_child(options)) child = std::move(*spawned);
  }

  double rate(int calls) {
    if (!child) return 0;
    const std::string line = std::to_string(calls) + "\n";
    if (::write(child->stdin_pipe.get(), line.data(), line.size()) != ssize_t(line.size()))
      return 0;
    std::string answer;
    char byte = 0;
    while (::read(child->stdout_pipe.get(), &byte, 1) == 1 && byte != '\n') answer += byte;
    return answer.empty() ? 0 : std::stod(answer);
  }

 private:
  std::unique_ptr<ChildProcess> child;
};

void BM_McpCallBesideTheBareSdkClient(benchmark::State& state) {
  ThroughEngine engine;
  BareClient bare;
  if (engine.rate(kWarmUpCalls) <= 0) return state.SkipWithError("mcp_call failed");
  if (bare.rate(kWarmUpCalls) <= 0) return state.SkipWithError("the bare client failed");
  std::vector<double> engine_rates;
  std::vector<double> bare_rates;
  for (auto _ : state) {
    engine_rates.push_back(engine.rate(kCallsPerTurn));
    bare_rates.push_back(bare.rate(kCallsPerTurn));
    if (engine_rates.back() <= 0 || bare_rates.back() <= 0)
      return state.SkipWithError("a call failed");
  }
  state.counters["engine_calls_per_s"] = bench::median(engine_rates);
  state.counters["bare_calls_per_s"] = bench::median(bare_rates);
  state.counters["ratio"] = bench::median(engine_rates) / bench::median(bare_rates);
}

BENCHMARK(BM_McpCallBesideTheBareSdkClient)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace
}  // namespace ruvovi::workspace
