// Run under tools/with-desktop. A stand-in `claude` streams 100,000 small events:
// the milliseconds until the page has them all as "zoz-event", beside a bare Node
// process that starts the same stand-in and parses its lines, in the same run.
#include <benchmark/benchmark.h>

#include "app_process.hpp"
#include "standin_claude.hpp"
#include "support/bare_reader.hpp"

namespace ruvovi::testing {
namespace {

constexpr int kEvents = 100000;

double bare_milliseconds() {
  return bare_reader_milliseconds({std::to_string(kEvents + 2), "json",  // init and result too
                                   "FLOOD " + std::to_string(kEvents), RUVOVI_ENGINE_NODE,
                                   RUVOVI_STANDIN_CLAUDE});
}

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
    const double bare_ms = bare_milliseconds();
    if (bare_ms <= 0) return state.SkipWithError("the bare reader failed");
    state.SetIterationTime(page_ms / 1000.0);
    state.counters["page_ms"] = page_ms;
    state.counters["bare_ms"] = bare_ms;
    state.counters["page_over_bare"] = page_ms / bare_ms;
    state.counters["events"] = (*page)["value"]["events"].get<double>();
  }
  app.run("quit");
  app.wait_exit(std::chrono::seconds(10));
}

BENCHMARK(BM_SessionEventsReachThePage)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ruvovi::testing
