// The store's write and load commands beside a bare SQLite transaction with the
// same settings on the same disk. Files go to a fresh folder under the current one.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include "core/dispatcher.hpp"
#include "desktop/store/persistent_store.hpp"
#include "desktop/store/storage_commands.hpp"
#include "support/bare_sqlite_store.hpp"
#include "support/fake_shell.hpp"

namespace ruvovi {
namespace {

class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = (std::filesystem::current_path() / "store-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct StoreFixture {
  StoreFixture() {
    shell.data_dir = folder.path() / "data";
    if (!open_persistent_store(app)) std::abort();
  }

  Result<Answer> call(const std::string& name, Json args) {
    Result<Answer> outcome = fail("unsettled");
    Request request{name, std::move(args), "main",
                    Responder([&](Result<Answer> r) { outcome = std::move(r); })};
    dispatcher.dispatch(request);
    return outcome;
  }

  // Entries with keys of 17 and values of 48 characters.
  void fill(int count) {
    auto* store = states.get<PersistentStore>();
    for (int n = 0; n < count; ++n) {
      char key[32];
      std::snprintf(key, sizeof key, "office/entry-%05d", n);
      (void)store->write(key, std::string(48, 'a' + n % 26), nullptr);
    }
  }

  BenchFolder folder;
  testing::FakeShell shell;
  Runtime runtime{1, 1};
  States states;
  App app{shell, runtime, states};
  Dispatcher dispatcher{app, persistent_storage_command_rows()};
};

void BM_PersistentStorageWrite(benchmark::State& state) {
  StoreFixture f;
  std::size_t n = 0;
  for (auto _ : state) {
    auto answer = f.call("persistent_storage_write",
                         {{"key", "key-" + std::to_string(n++ % 64)}, {"value", "value"}});
    if (!answer) state.SkipWithError(answer.error().c_str());
    f.shell.events.clear();
  }
}
BENCHMARK(BM_PersistentStorageWrite)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same statements straight on SQLite: begin, upsert, revision bump, commit.
void BM_BareSqliteTransaction(benchmark::State& state) {
  BenchFolder folder;
  bench::BareSqliteStore bare(folder.path() / "bare.sqlite");
  std::size_t n = 0;
  for (auto _ : state) {
    if (const char* error = bare.write("key-" + std::to_string(n++ % 64), "value"))
      state.SkipWithError(error);
  }
}
BENCHMARK(BM_BareSqliteTransaction)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Loading 10,000 entries; with `serialise`, the answer is also written as the JSON
// text the page receives.
void load_entries(benchmark::State& state, bool serialise) {
  StoreFixture f;
  f.fill(10000);
  for (auto _ : state) {
    auto answer = f.call("persistent_storage_load", Json::object());
    if (!answer) state.SkipWithError(answer.error().c_str());
    if (serialise) benchmark::DoNotOptimize(answer_json_text(*answer));
  }
}
void BM_PersistentStorageLoad10k(benchmark::State& state) { load_entries(state, false); }

// The same 10,000 rows read straight from SQLite into strings, for comparison.
void BM_BareSqliteSelect10k(benchmark::State& state) {
  StoreFixture f;
  f.fill(10000);
  sqlite3* db = nullptr;
  sqlite3_open_v2((f.shell.data_dir / kStoreFileName).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT key, value FROM local_entries", -1, &select, nullptr);
  for (auto _ : state) {
    std::vector<std::pair<std::string, std::string>> rows;
    while (sqlite3_step(select) == SQLITE_ROW) {
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                        reinterpret_cast<const char*>(sqlite3_column_text(select, 1)));
    }
    sqlite3_reset(select);
    benchmark::DoNotOptimize(rows);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
}
BENCHMARK(BM_BareSqliteSelect10k)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
void BM_PersistentStorageLoad10kAsJsonText(benchmark::State& state) { load_entries(state, true); }
BENCHMARK(BM_PersistentStorageLoad10k)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PersistentStorageLoad10kAsJsonText)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace ruvovi
