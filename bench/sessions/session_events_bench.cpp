// Run under tools/with-desktop. Stand-in `claude` sessions streaming small events to
// the page, timed until the page has them all as "zoz-event", beside a bare Node
// process that starts the same stand-ins and parses their lines, in the same run. The
// bare reader runs them twice: as plain children, and at the weight the engine gives
// an agent's program (a session of its own at a background job's weight), which a
// loaded machine shares out less.
//   one session of 100,000 events;
//   64 sessions of 20,000 events at once, a small command every 200 ms meanwhile, and
//   the peak resident memory of the application, its web process and its engine above
//   their memory at rest.
#include <benchmark/benchmark.h>

#include <thread>

#include "app_process.hpp"
#include "standin_claude.hpp"
#include "support/bare_reader.hpp"
#include "support/process_memory.hpp"

namespace ruvovi::testing {
namespace {

using namespace std::chrono_literals;

struct BareTimes {
  double plain_ms = 0;
  double agent_weight_ms = 0;
};

// Both bare runs of `copies` stand-ins of `events` events each; zeros when one failed.
BareTimes bare_milliseconds(int copies, int events) {
  const std::vector<std::string> reader{std::to_string(events + 2), "json",  // init and result
                                        "FLOOD " + std::to_string(events), RUVOVI_ENGINE_NODE,
                                        RUVOVI_STANDIN_CLAUDE};
  auto with = [&reader, copies](std::vector<std::string> options) {
    options.push_back("--copies=" + std::to_string(copies));
    options.insert(options.end(), reader.begin(), reader.end());
    return bare_reader_milliseconds(options);
  };
  const double plain = with({}), agent = with({"--agent-weight"});
  return plain > 0 && agent > 0 ? BareTimes{plain, agent} : BareTimes{};
}

void set_bare_counters(benchmark::State& state, double page_ms, const BareTimes& bare) {
  state.counters["page_ms"] = page_ms;
  state.counters["bare_ms"] = bare.plain_ms;
  state.counters["bare_agent_weight_ms"] = bare.agent_weight_ms;
  state.counters["page_over_bare"] = page_ms / bare.plain_ms;
  state.counters["page_over_bare_agent_weight"] = page_ms / bare.agent_weight_ms;
}

constexpr int kEvents = 100000;

void BM_SessionEventsReachThePage(benchmark::State& state) {
  TestHome home;
  place_standin_claude(home.root());
  AppProcess app(RUVOVI_E2E_BINARY, home.environment());
  if (!app.report("ready")) return state.SkipWithError("the application did not start");
  for (auto _ : state) {
    app.run("session-bench");
    auto page = app.report("session-bench", std::chrono::seconds(300));
    if (!page || !(*page)["value"].contains("ms")) return state.SkipWithError("no page report");
    const double page_ms = (*page)["value"]["ms"].get<double>();
    const BareTimes bare = bare_milliseconds(1, kEvents);
    if (bare.plain_ms == 0) return state.SkipWithError("the bare reader failed");
    state.SetIterationTime(page_ms / 1000.0);
    set_bare_counters(state, page_ms, bare);
    state.counters["events"] = (*page)["value"]["events"].get<double>();
  }
  app.run("quit");
  app.wait_exit(std::chrono::seconds(10));
}

constexpr int kSessions = 64;
constexpr int kEventsEach = 20000;

void BM_SixtyFourSessionsReachThePage(benchmark::State& state) {
  TestHome home;
  place_standin_claude(home.root());
  AppProcess app(RUVOVI_E2E_BINARY, home.environment());
  if (!app.report("ready")) return state.SkipWithError("the application did not start");
  auto flood = [&app](int count) {
    const Json request{{"kind", "sessions"}, {"count", count}, {"everyMs", 200}};
    app.run("flood " + request.dump());
    return app.report("flood", 600s);
  };
  // Sessions of one event each start the engine and every module a session needs.
  if (!flood(1)) return state.SkipWithError("the warm-up flood did not end");
  std::this_thread::sleep_for(5s);
  const pid_t web = bench::web_process_of(app.pid()), engine = bench::engine_of(app.pid());
  if (web == 0 || engine == 0) return state.SkipWithError("no web process or engine");
  const double app_rest = bench::resident_mb(app.pid()), web_rest = bench::resident_mb(web),
               engine_rest = bench::resident_mb(engine);
  for (pid_t pid : {app.pid(), web, engine}) bench::reset_peak_resident(pid);
  for (auto _ : state) {
    auto page = flood(kEventsEach);
    if (!page || (*page)["value"]["exact"] != true)
      return state.SkipWithError("the page did not get every event once and in order");
    const Json& seen = (*page)["value"];
    const double page_ms = seen["ms"].get<double>();
    const BareTimes bare = bare_milliseconds(kSessions, kEventsEach);
    if (bare.plain_ms == 0) return state.SkipWithError("the bare reader failed");
    state.SetIterationTime(page_ms / 1000.0);
    set_bare_counters(state, page_ms, bare);
    state.counters["small_commands"] = seen["commands"].get<double>();
    state.counters["small_command_worst_ms"] = seen["worstMs"].get<double>();
    state.counters["sessions_started_ms"] = seen["startMs"].get<double>();
  }
  state.counters["app_rest_MB"] = app_rest;
  state.counters["web_rest_MB"] = web_rest;
  state.counters["engine_rest_MB"] = engine_rest;
  state.counters["app_peak_above_rest_MB"] = bench::peak_resident_mb(app.pid()) - app_rest;
  state.counters["web_peak_above_rest_MB"] = bench::peak_resident_mb(web) - web_rest;
  state.counters["engine_peak_above_rest_MB"] = bench::peak_resident_mb(engine) - engine_rest;
  app.run("quit");
  app.wait_exit(std::chrono::seconds(10));
}

BENCHMARK(BM_SessionEventsReachThePage)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixtyFourSessionsReachThePage)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ruvovi::testing
