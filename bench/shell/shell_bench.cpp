// Run under tools/with-desktop. Times are in milliseconds: the page's own invoke round
// trips (10,000 calls each) beside a bare WebKitGTK page's round trip to a custom
// scheme and to a reply handler, the small command also in rounds with the reply
// handler, and process start to main window shown. With RUVOVI_BENCH_BASELINE_APP
// naming another build's test application (say, the commit before a change), its
// round trips are measured in the same run.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "page_bench.hpp"
#include "support/bare_sqlite_store.hpp"
#include "support/median.hpp"

namespace ruvovi::testing {
namespace {

void set_counters(benchmark::State& state, const Json& measured) {
  state.SetIterationTime(measured["median"].get<double>() / 1000.0);
  state.counters["median_ms"] = measured["median"].get<double>();
  state.counters["p90_ms"] = measured["p90"].get<double>();
  state.counters["mean_ms"] = measured["mean"].get<double>();
}

void report_round_trips(benchmark::State& state, const std::filesystem::path& binary,
                        const char* name) {
  TestHome home;
  AppProcess app(binary, home.environment());
  if (!app.report("ready")) return state.SkipWithError("the application did not start");
  for (auto _ : state) {
    app.run("bench");
    auto sync = app.report("bench-sync", std::chrono::seconds(120));
    auto async = app.report("bench-async", std::chrono::seconds(120));
    if (!sync || !async) return state.SkipWithError("no round-trip report");
    set_counters(state, std::string(name) == "sync" ? (*sync)["value"] : (*async)["value"]);
  }
}

void report_baseline_round_trips(benchmark::State& state, const char* name) {
  auto baseline = Environment::process().get("RUVOVI_BENCH_BASELINE_APP");
  if (!baseline) return state.SkipWithError("RUVOVI_BENCH_BASELINE_APP names no baseline");
  report_round_trips(state, *baseline, name);
}

void BM_InvokeRoundTripSync(benchmark::State& state) {
  report_round_trips(state, RUVOVI_E2E_BINARY, "sync");
}
void BM_InvokeRoundTripAsync(benchmark::State& state) {
  report_round_trips(state, RUVOVI_E2E_BINARY, "async");
}
void BM_BaselineInvokeRoundTripSync(benchmark::State& state) {
  report_baseline_round_trips(state, "sync");
}
void BM_BaselineInvokeRoundTripAsync(benchmark::State& state) {
  report_baseline_round_trips(state, "async");
}

// The bare WebKitGTK page's report, run with `args`.
std::optional<Json> bare_page_report(const std::vector<std::string>& args) {
  std::string output;
  run_program(RUVOVI_BARE_PAGE_BINARY, args, Environment::process(), &output);
  if (!output.starts_with("BARE ")) return std::nullopt;
  Json measured = Json::parse(output.substr(5), nullptr, false);
  if (measured.is_discarded()) return std::nullopt;
  return measured;
}

// The same batches from a bare WebKitGTK page to a custom scheme that echoes the body,
// in turns with a script message handler that replies with it (small, 2 to 256 KiB and
// 1 MB bodies).
void BM_BareWebKitPageRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    const auto measured = bare_page_report({});
    if (!measured) return state.SkipWithError("the bare page did not report");
    set_counters(state, *measured);
    state.counters["reply_median_ms"] = (*measured)["reply"]["median"].get<double>();
    state.counters["megabyte_fetch_median_ms"] =
        (*measured)["megabyte"]["fetch"]["median"].get<double>();
    state.counters["megabyte_reply_median_ms"] =
        (*measured)["megabyte"]["reply"]["median"].get<double>();
    for (const auto& [kib, ways] : (*measured)["sizes"].items()) {
      for (const char* way : {"fetch", "reply"})
        state.counters[kib + "kib_" + way + "_median_ms"] = ways[way].get<double>();
    }
  }
}

// The page's small command and the bare page's reply handler in rounds, one run of
// each per round and the first of them changing from round to round, so that both
// meet the machine in the same state: medians over the rounds of each one's median,
// and of their ratio.
void BM_SmallCommandBesideBareReply(benchmark::State& state) {
  constexpr int kRounds = 12;
  TestHome home;
  AppProcess app(RUVOVI_E2E_BINARY, home.environment());
  if (!app.report("ready")) return state.SkipWithError("the application did not start");
  for (auto _ : state) {
    std::vector<double> ours, bare, ratios;
    for (int round = 0; round < kRounds; ++round) {
      std::optional<double> our_median, bare_median;
      for (int turn = 0; turn < 2; ++turn) {
        if ((round + turn) % 2 == 0) {
          if (auto measured = bare_page_report({"small"}))
            bare_median = (*measured)["reply"]["median"].get<double>();
        } else {
          app.run("bench sync");
          if (auto measured = app.report("bench-sync", std::chrono::seconds(120)))
            our_median = (*measured)["value"]["median"].get<double>();
        }
      }
      if (!our_median || !bare_median) return state.SkipWithError("a round did not report");
      ours.push_back(*our_median);
      bare.push_back(*bare_median);
      ratios.push_back(*our_median / *bare_median);
    }
    state.SetIterationTime(bench::median(ours) / 1000.0);
    state.counters["median_ms"] = bench::median(ours);
    state.counters["bare_reply_median_ms"] = bench::median(bare);
    state.counters["over_bare_reply"] = bench::median(ratios);
    state.counters["over_bare_reply_worst_round"] = *std::max_element(ratios.begin(), ratios.end());
  }
}

// Milliseconds of a bare SQLite write with the store's settings, on the disk of the test
// homes: the median of `count`, written back to back or each `pause_ms` after the last.
// A disk's sync takes longer when commits come apart, as the page's do.
double bare_transaction_median_ms(int count, double pause_ms = 0) {
  TestHome folder;
  bench::BareSqliteStore bare(folder.root() / "bare.sqlite");
  const auto pause = std::chrono::duration<double, std::milli>(pause_ms);
  std::vector<double> samples;
  for (int n = 0; n < count; ++n) {
    const auto start = std::chrono::steady_clock::now();
    if (bare.write("bench", std::to_string(n))) return 0;
    samples.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    if (pause_ms > 0) std::this_thread::sleep_for(pause);
  }
  return bench::median(std::move(samples));
}

// The store's read and write as the page times them, in turns with e2e_echo, and a bare
// SQLite write before and after: the write's cost beyond a read and the transaction is
// what the page path adds to it. The bare write is also timed at the page's pace, each
// one a read's round trip after the last.
void BM_PageTimedStoreWrite(benchmark::State& state) {
  const double before = bare_transaction_median_ms(2000);
  run_page_bench(state, "store", [&state, before](const Json& value) {
    set_counters(state, value["write"]);
    const double read = value["read"]["median"].get<double>();
    const double bare = (before + bare_transaction_median_ms(2000)) / 2;
    state.counters["read_median_ms"] = read;
    state.counters["echo_median_ms"] = value["app"]["median"].get<double>();
    state.counters["bare_transaction_median_ms"] = bare;
    state.counters["write_beyond_read_and_transaction_ms"] =
        value["write"]["median"].get<double>() - read - bare;
    const double paced = bare_transaction_median_ms(2000, read);
    state.counters["bare_paced_transaction_median_ms"] = paced;
    state.counters["write_beyond_read_and_paced_transaction_ms"] =
        value["write"]["median"].get<double>() - read - paced;
  });
}

// From spawning the product binary to the X server mapping its main window.
void BM_StartToMainWindowShown(benchmark::State& state) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return state.SkipWithError("no X display");
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  std::vector<double> samples;
  for (auto _ : state) {
    TestHome home;
    while (XPending(display)) {
      XEvent stale;
      XNextEvent(display, &stale);
    }
    auto start = std::chrono::steady_clock::now();
    AppProcess app(RUVOVI_PRODUCT_BINARY, home.environment());
    bool mapped = false;
    while (!mapped && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
      if (!XPending(display)) {
        pollfd entry{ConnectionNumber(display), POLLIN, 0};
        poll(&entry, 1, 50);
        continue;
      }
      XEvent event;
      XNextEvent(display, &event);
      mapped = event.type == MapNotify;
    }
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!mapped) return state.SkipWithError("the main window was not shown");
    state.SetIterationTime(elapsed);
    samples.push_back(elapsed * 1000);
  }
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) state.counters["median_ms"] = samples[samples.size() / 2];
  XCloseDisplay(display);
}

BENCHMARK(BM_BareWebKitPageRoundTrip)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallCommandBesideBareReply)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineInvokeRoundTripSync)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InvokeRoundTripSync)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineInvokeRoundTripAsync)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InvokeRoundTripAsync)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageTimedStoreWrite)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToMainWindowShown)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ruvovi::testing
