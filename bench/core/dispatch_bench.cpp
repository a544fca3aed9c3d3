// Dispatch cost: a synchronous command (decode + handler + answer) and an
// asynchronous one from dispatch until its answer is settled.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>

#include "core/dispatcher.hpp"
#include "support/fake_shell.hpp"

namespace ruvovi {
namespace {

Result<Answer> echo(Invocation& inv) {
  RUVOVI_TRY(text, inv.args.required<std::string>("text"));
  return Json(std::move(text));
}

CommandTable bench_table() {
  CommandTable rows;
  rows.push_back(sync_row("echo_text", echo));
  rows.push_back(async_row("async_echo", [](Invocation& inv) -> asio::awaitable<Result<Answer>> {
    co_return echo(inv);
  }));
  return rows;
}

struct Fixture {
  testing::FakeShell shell;
  Runtime runtime;
  States states;
  App app{shell, runtime, states};
  Dispatcher dispatcher{app, bench_table()};
};

void BM_SyncDispatch(benchmark::State& state) {
  Fixture f;
  std::size_t answered = 0;
  for (auto _ : state) {
    Request request{"echo_text", Json{{"text", "hello"}}, "main",
                    Responder([&](Result<Answer> outcome) { answered += outcome.has_value(); })};
    f.dispatcher.dispatch(request);
  }
  benchmark::DoNotOptimize(answered);
}
BENCHMARK(BM_SyncDispatch)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_AsyncDispatchToSettle(benchmark::State& state) {
  Fixture f;
  std::mutex mutex;
  std::condition_variable settled;
  for (auto _ : state) {
    bool done = false;
    Request request{"async_echo", Json{{"text", "hello"}}, "main", Responder([&](Result<Answer>) {
                      std::lock_guard lock(mutex);
                      done = true;
                      settled.notify_one();
                    })};
    f.dispatcher.dispatch(request);
    std::unique_lock lock(mutex);
    settled.wait(lock, [&] { return done; });
  }
}
BENCHMARK(BM_AsyncDispatchToSettle)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace ruvovi
