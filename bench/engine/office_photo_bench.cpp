// "prepareOfficeCharacterPhoto" of a 2 MiB JPEG data URL through agent_host_request
// to the real engine, beside a bare Node child that decodes the same base64 and
// writes the file, in one run. Goal: the engine's median at most 1.5 times the bare.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

#include "engine/agent_host.hpp"
#include "engine/node_preference.hpp"
#include "engine/support/engine_harness.hpp"
#include "engine/support/folder_fixture.hpp"
#include "engine/zoz_state.hpp"

namespace ruvovi::engine {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kJpegBytes = 2 * 1024 * 1024;
constexpr int kSamples = 15;

// A JPEG frame header of 1024 x 1024 pixels followed by noise, 2 MiB in all.
std::string jpeg_data_url() {
  using namespace std::string_literals;
  std::string bytes =
      "\xff\xd8\xff\xc0\x00\x11\x08\x04\x00\x04\x00\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"s;
  std::mt19937 noise(7);
  while (bytes.size() < kJpegBytes) bytes.push_back(static_cast<char>(noise() & 0xff));
  std::string base64(4 * ((bytes.size() + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                  reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<int>(bytes.size()));
  return "data:image/jpeg;base64," + base64;
}

double median_ms(std::vector<double> samples) {
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One bare child, from its start until it has written the file and exited.
double bare_ms(const std::string& data_url, const fs::path& target) {
  const auto start = Clock::now();
  auto child = spawn_child({.program = RUVOVI_ENGINE_NODE,
                            .args = {RUVOVI_BARE_PHOTO_WRITER, target.string()},
                            .environment = Environment::process(),
                            .stdin_mode = StdioPipe{},
                            .stdout_mode = StdioNull{},
                            .stderr_mode = StdioInherit{}});
  if (!child) return -1;
  for (std::size_t sent = 0; sent < data_url.size();) {
    ssize_t wrote =
        ::write((*child)->stdin_pipe.get(), data_url.data() + sent, data_url.size() - sent);
    if (wrote <= 0) return -1;
    sent += static_cast<std::size_t>(wrote);
  }
  (*child)->stdin_pipe.reset();
  const bool written = (*child)->wait().success();
  return written ? millis(Clock::now() - start) : -1;
}

void BM_PrepareOfficeCharacterPhoto(benchmark::State& state) {
  fixtures::FolderFixture tree;
  (void)write_node_preference(tree / "home", {RUVOVI_ENGINE_NODE, "system"});
  EnginePlaces places;
  places.resource_dir = RUVOVI_REPOSITORY_DIR;
  places.source_dir = tree / "nowhere/src";
  places.environment = Environment::process().with("HOME", (tree / "home").string());
  fixtures::EngineHarness harness;
  auto zoz = std::make_shared<ZozState>([&](App&) { return places; });
  const Json request{{"method", "prepareOfficeCharacterPhoto"}, {"src", jpeg_data_url()}};
  const std::string data_url = request["src"];
  if (!harness.run(agent_host_request(harness.app, *zoz, {{"method", "catalog"}}, false)))
    return state.SkipWithError("engine did not start");

  std::vector<double> engine_samples;
  std::vector<double> bare_samples;
  for (auto _ : state) {
    for (int i = 0; i < kSamples; ++i) {
      const auto start = Clock::now();
      auto answer = harness.run(agent_host_request(harness.app, *zoz, request, false));
      if (!answer) return state.SkipWithError(answer.error().c_str());
      engine_samples.push_back(millis(Clock::now() - start));
      bare_samples.push_back(bare_ms(data_url, tree / "bare.jpg"));
      if (bare_samples.back() < 0) return state.SkipWithError("the bare writer failed");
    }
  }
  zoz->stop_agent_engines();
  state.counters["engine_median_ms"] = median_ms(engine_samples);
  state.counters["bare_median_ms"] = median_ms(bare_samples);
  state.counters["engine_over_bare"] = median_ms(engine_samples) / median_ms(bare_samples);
}

BENCHMARK(BM_PrepareOfficeCharacterPhoto)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace ruvovi::engine
