// Run under tools/with-desktop. The product at rest in a fresh home (its two windows
// shown, no engine started) beside a bare WebKitGTK program with the same two windows
// showing the same interface, in turns: the proportional memory (PSS) of every process
// of each tree, 30 s after its start, medians of the rounds, in all and by command name.
#include <benchmark/benchmark.h>

#include <map>
#include <thread>

#include "app_process.hpp"
#include "support/median.hpp"
#include "support/process_memory.hpp"

namespace ruvovi::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kSettle = 30s;

// Every process of the tree started in `home`, in MB of PSS, summed by command name.
std::map<std::string, double> tree_proportional_mb(const TestHome& home) {
  std::map<std::string, double> by_name;
  for (pid_t pid : pids_with_token(home.token())) {
    std::string name = bench::proc_file_text("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    by_name[name] += bench::proportional_mb(pid);
  }
  return by_name;
}

double total_of(const std::map<std::string, double>& by_name) {
  double total = 0;
  for (const auto& [name, mb] : by_name) total += mb;
  return total;
}

// The median of each tree's total, and of each command name's share, as counters.
double report_tree(benchmark::State& state, const std::string& tree,
                   const std::vector<std::map<std::string, double>>& rounds) {
  std::vector<double> totals;
  std::map<std::string, std::vector<double>> shares;
  for (const auto& round : rounds) {
    totals.push_back(total_of(round));
    for (const auto& [name, mb] : round) shares[name].push_back(mb);
  }
  for (auto& [name, samples] : shares) {
    state.counters[tree + "_" + name + "_MB"] = bench::median(std::move(samples));
  }
  const double total = bench::median(std::move(totals));
  state.counters[tree + "_pss_MB"] = total;
  return total;
}

void BM_TreeAtRestBesideABareWebKitProgram(benchmark::State& state) {
  std::vector<std::map<std::string, double>> product, bare;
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
  const double product_mb = report_tree(state, "product", product);
  const double bare_mb = report_tree(state, "bare", bare);
  state.counters["product_over_bare"] = product_mb / bare_mb;
}

BENCHMARK(BM_TreeAtRestBesideABareWebKitProgram)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace ruvovi::testing
