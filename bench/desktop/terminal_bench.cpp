// Run under tools/with-desktop. `cat` of a 100 MB text file: on a bare pty read in a
// loop, before and after the application's run so a change of the machine's load
// weighs on both sides, and in a session of the application to the last byte the
// page's listener receives, with a small command's worst and 99th-percentile round trips during the
// flood and the application's and web process's resident memory before, at the end
// and 10 s later.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <thread>

#include "app_process.hpp"
#include "platform/pty.hpp"
#include "support/process_memory.hpp"

namespace ruvovi::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::resident_mb;
using bench::web_process_of;

constexpr std::size_t kFileBytes = 100 * 1000 * 1000;

void write_flood_file(const std::filesystem::path& file) {
  std::string line;
  for (int i = 0; i < 99; ++i) line += static_cast<char>('!' + i % 90);
  line += '\n';
  std::ofstream out(file, std::ios::binary);
  for (std::size_t written = 0; written < kFileBytes; written += line.size()) out << line;
}

double megabytes_per_second(double bytes, double seconds) { return bytes / 1e6 / seconds; }

struct BareRun {
  double bytes = 0;
  double reads = 0;
  double seconds = 0;

  BareRun& operator+=(const BareRun& other) {
    bytes += other.bytes;
    reads += other.reads;
    seconds += other.seconds;
    return *this;
  }
};

BareRun cat_on_bare_pty(const std::filesystem::path& file) {
  BareRun run;
  auto pty = open_pty({24, 80});
  if (!pty) return run;
  SpawnOptions options{.program = "/bin/cat", .args = {file.string()}, .terminal = pty->slave};
  const auto start = Clock::now();
  auto child = spawn_child(options);
  if (!child) return run;
  std::array<char, 8192> buffer;
  for (;;) {
    ssize_t got = ::read(pty->master.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once cat has gone
    run.bytes += static_cast<double>(got);
    run.reads += 1;
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  (*child)->wait();
  return run;
}

void BM_TerminalCatFlood(benchmark::State& state) {
  TestHome home;
  write_flood_file(home.root() / "flood.txt");
  for (auto _ : state) {
    BareRun bare = cat_on_bare_pty(home.root() / "flood.txt");
    if (bare.seconds == 0) return state.SkipWithError("the bare pty run failed");

    AppProcess app(RUVOVI_E2E_BINARY, home.environment());
    if (!app.report("ready")) return state.SkipWithError("the application did not start");
    app.run("terminal-flood");
    if (!app.report("flood-start")) return state.SkipWithError("no session");
    const pid_t web = web_process_of(app.pid());
    const double app_before = resident_mb(app.pid()), web_before = resident_mb(web);
    auto end = app.report("flood-end", 600s);
    if (!end) return state.SkipWithError("the page did not receive the whole flood");
    const double app_end = resident_mb(app.pid()), web_end = resident_mb(web);
    std::this_thread::sleep_for(10s);
    const Json& page = (*end)["value"];
    const double seconds = page["seconds"].get<double>();
    state.SetIterationTime(seconds);
    state.counters["page_MBps"] = megabytes_per_second(page["bytes"].get<double>(), seconds);
    state.counters["page_events"] = page["events"].get<double>();
    state.counters["page_MB"] = page["bytes"].get<double>() / 1e6;
    state.counters["worst_round_trip_ms"] = page["worstRoundTripMs"].get<double>();
    state.counters["p99_round_trip_ms"] = page["p99RoundTripMs"].get<double>();
    state.counters["app_rss_before_MB"] = app_before;
    state.counters["app_rss_end_MB"] = app_end;
    state.counters["app_rss_10s_MB"] = resident_mb(app.pid());
    state.counters["web_rss_before_MB"] = web_before;
    state.counters["web_rss_end_MB"] = web_end;
    state.counters["web_rss_10s_MB"] = resident_mb(web);
    app.run("quit");
    app.wait_exit(10s);
    bare += cat_on_bare_pty(home.root() / "flood.txt");
    state.counters["bare_MBps"] = megabytes_per_second(bare.bytes, bare.seconds);
    state.counters["bare_reads"] = bare.reads / 2;
    state.counters["page_to_bare"] = state.counters["page_MBps"] / state.counters["bare_MBps"];
  }
}

BENCHMARK(BM_TerminalCatFlood)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace ruvovi::testing
