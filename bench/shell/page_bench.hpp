#pragma once
// Runs the test page's "bench <which>" once per iteration in one fresh test
// application, handing each "bench-<which>" report's value to `take`.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "app_process.hpp"

namespace ruvovi::testing {

inline void run_page_bench(benchmark::State& state, const std::string& which,
                           const std::function<void(const Json&)>& take) {
  TestHome home;
  AppProcess app(RUVOVI_E2E_BINARY, home.environment());
  if (!app.report("ready")) return state.SkipWithError("the application did not start");
  for (auto _ : state) {
    app.run("bench " + which);
    auto measured = app.report("bench-" + which, std::chrono::seconds(300));
    if (!measured) return state.SkipWithError(("no report of bench " + which).c_str());
    take((*measured)["value"]);
  }
}

}  // namespace ruvovi::testing
