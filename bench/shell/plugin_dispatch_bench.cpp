// Run under tools/with-desktop. The page's round trip of a plugin command
// (plugin:window|is_visible, through the access list) beside the application command
// e2e_echo, 10,000 calls each in the same run; times in milliseconds.
#include <benchmark/benchmark.h>

#include "page_bench.hpp"

namespace ruvovi::testing {
namespace {

void BM_PluginBesideAppCommand(benchmark::State& state) {
  run_page_bench(state, "plugin", [&state](const Json& value) {
    double plugin = value["plugin"]["median"].get<double>();
    double command = value["app"]["median"].get<double>();
    state.SetIterationTime(plugin / 1000.0);
    state.counters["plugin_median_ms"] = plugin;
    state.counters["app_median_ms"] = command;
    state.counters["ratio"] = plugin / command;
  });
}
BENCHMARK(BM_PluginBesideAppCommand)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ruvovi::testing
