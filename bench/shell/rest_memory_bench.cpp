// Run under tools/with-desktop. The product at rest in a fresh home (its two windows
// shown, no engine started) beside a bare WebKitGTK program with the same two windows
// showing the same interface, in turns: the proportional memory (PSS) of every process
// of each tree, 30 s after its start, medians of the rounds.
#include <benchmark/benchmark.h>

#include <thread>

#include "app_process.hpp"
#include "support/median.hpp"
#include "support/process_memory.hpp"

namespace ruvovi::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kSettle = 30s;

// Every process of the tree started in `home`, in MB of PSS.
double tree_proportional_mb(const TestHome& home) {
  double total = 0;
  for (pid_t pid : pids_with_token(home.token())) total += bench::proportional_mb(pid);
  return total;
}

void BM_TreeAtRestBesideABareWebKitProgram(benchmark::State& state) {
  std::vector<double> product, bare;
  for (auto _ : state) {
    {
      TestHome home;
      AppProcess app(RUVOVI_PRODUCT_BINARY, home.environment());
      std::this_thread::sleep_for(kSettle);
      if (!app.running()) return state.SkipWithError("the application ended");
      product.push_back(tree_proportional_mb(home));
    }
    {
      TestHome home;
      SpawnOptions options{.program = RUVOVI_BARE_WINDOWS_BINARY,
                           .args = {RUVOVI_INTERFACE_DIR},
                           .environment = home.environment()};
      auto program = spawn_child(options);
      if (!program) return state.SkipWithError("the bare program did not start");
      std::this_thread::sleep_for(kSettle);
      if ((*program)->has_exited()) return state.SkipWithError("the bare program ended");
      bare.push_back(tree_proportional_mb(home));
      (*program)->kill();
      (*program)->wait();
    }
  }
  const double product_mb = bench::median(product), bare_mb = bench::median(bare);
  state.counters["product_pss_MB"] = product_mb;
  state.counters["bare_pss_MB"] = bare_mb;
  state.counters["product_over_bare"] = product_mb / bare_mb;
}

BENCHMARK(BM_TreeAtRestBesideABareWebKitProgram)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace ruvovi::testing
