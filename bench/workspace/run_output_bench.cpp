// Run under tools/with-desktop. A project run prints 200,000 lines of 80 bytes: lines
// per second until the page has them all as "zoz-event", beside a bare Node process
// that starts the same program on a pipe and reads its lines, in the same run; rates
// over all iterations.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app_process.hpp"
#include "support/bare_reader.hpp"

namespace ruvovi::testing {
namespace {

constexpr int kLines = 200000;

void BM_RunOutputReachesThePage(benchmark::State& state) {
  TestHome home;
  const auto project = home.root() / "project";
  std::filesystem::create_directories(project);
  const std::string count = std::to_string(kLines);
  const Json request{{"cwd", project.string()},
                     {"command", "'" RUVOVI_ENGINE_NODE "' '" RUVOVI_LINE_PRINTER "' " + count},
                     {"lines", kLines}};
  AppProcess app(RUVOVI_E2E_BINARY, home.environment());
  if (!app.report("ready")) return state.SkipWithError("the application did not start");
  double page_total_ms = 0;
  double bare_total_ms = 0;
  for (auto _ : state) {
    app.run("run-output-bench " + request.dump());
    auto page = app.report("run-output-bench", std::chrono::seconds(300));
    if (!page || (*page)["value"].value("lines", 0) != kLines) {
      return state.SkipWithError("the page did not report every line");
    }
    const double page_ms = (*page)["value"]["ms"].get<double>();
    const double bare_ms = bare_reader_milliseconds(
        {count, "text", "", RUVOVI_ENGINE_NODE, RUVOVI_LINE_PRINTER, count});
    if (bare_ms <= 0) return state.SkipWithError("the bare reader failed");
    state.SetIterationTime(page_ms / 1000.0);
    page_total_ms += page_ms;
    bare_total_ms += bare_ms;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["page_lines_per_s"] = kLines * runs / (page_total_ms / 1000.0);
  state.counters["bare_lines_per_s"] = kLines * runs / (bare_total_ms / 1000.0);
  state.counters["page_share_of_bare"] = bare_total_ms / page_total_ms;
  app.run("quit");
  app.wait_exit(std::chrono::seconds(10));
}

BENCHMARK(BM_RunOutputReachesThePage)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ruvovi::testing
