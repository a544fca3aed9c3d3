// Sending one 640 x 480 VP8 slot at 15 frames a second from a synthetic source to the test
// peer: our process's CPU time per frame the peer received, over 10 s, beside gst-launch-1.0
// encoding the same raw frames from a file with the same encoder and payloader settings, in the
// same run. Ours also keeps the track's snapshots (about 15 JPEGs a second). Goal: at most 1.3
// times gst-launch's time per frame ("ratio").
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/command_harness.hpp"
#include "support/synthetic_media.hpp"
#include "support/test_peer.hpp"

extern char** environ;

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using testing::TestPeer;

constexpr auto kMeasured = 10s;
constexpr int kWidth = 640, kHeight = 480, kFps = 15;
constexpr int kFileFrames = 150;

Json must(Result<Json> answer) {
  if (!answer) throw std::runtime_error(answer.error());
  return std::move(*answer);
}

Json must(std::optional<Json> event, const char* what) {
  if (!event) throw std::runtime_error(std::string("no ") + what);
  return std::move(*event);
}

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::int64_t frames_at_peer(TestPeer& peer) {
  peer.send({{"op", "media"}});
  const Json report = must(peer.wait_event("media"), "media");
  for (const Json& track : report["tracks"]) {
    if (track["kind"] == "video") return track["count"];
  }
  return 0;
}

void open_peers(CommandHarness& harness, TestPeer& peer) {
  peer.send({{"op", "open"}});
  must(harness.invoke("native_peer_open", {{"id", "bench"},
                                           {"iceServers", Json::array()},
                                           {"dataOnly", true},
                                           {"events", CommandHarness::channel_arg(1)}}));
}

void send_to_peer(CommandHarness& harness, TestPeer& peer) {
  must(harness.invoke("native_peer_slots",
                      {{"id", "bench"},
                       {"slots", {{{"slot", "camera"}, {"kind", "video"}, {"trackId", "camera"}}}},
                       {"sendOnly", false}}));
  Json offer = must(harness.invoke("native_peer_sdp",
                                   {{"id", "bench"}, {"operation", "offer"}, {"gather", true}}));
  peer.send({{"op", "answer"}, {"sdp", offer["sdp"]}});
  Json answer = must(peer.wait_event("answer"), "answer");
  must(harness.invoke("native_peer_sdp", {{"id", "bench"},
                                          {"operation", "remote"},
                                          {"sdp", {{"type", "answer"}, {"sdp", answer["sdp"]}}},
                                          {"gather", false}}));
}

// gst-launch-1.0 over `frames` raw frames in a file; its CPU seconds.
double gst_launch_seconds(const std::filesystem::path& file) {
  const std::string location = "location=" + file.string();
  const std::string format = "width=" + std::to_string(kWidth);
  const std::string height = "height=" + std::to_string(kHeight);
  const std::string rate = "framerate=" + std::to_string(kFps) + "/1";
  std::vector<std::string> words = {"gst-launch-1.0",
                                    "-q",
                                    "filesrc",
                                    location,
                                    "!",
                                    "rawvideoparse",
                                    "format=i420",
                                    format,
                                    height,
                                    rate,
                                    "!",
                                    "vp8enc",
                                    "deadline=1",
                                    "cpu-used=8",
                                    "end-usage=cbr",
                                    "target-bitrate=800000",
                                    "lag-in-frames=0",
                                    "keyframe-max-dist=60",
                                    "error-resilient=1",
                                    "threads=1",
                                    "dropframe-threshold=30",
                                    "buffer-size=1000",
                                    "buffer-initial-size=500",
                                    "buffer-optimal-size=600",
                                    "undershoot=100",
                                    "overshoot=15",
                                    "!",
                                    "rtpvp8pay",
                                    "pt=96",
                                    "mtu=1200",
                                    "picture-id-mode=2",
                                    "!",
                                    "fakesink"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const double before = cpu_seconds(RUSAGE_CHILDREN);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("gst-launch-1.0 could not start");
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("gst-launch failed");
  return cpu_seconds(RUSAGE_CHILDREN) - before;
}

// Ours beside gst-launch over the same raw frames, in `file`.
void measure_sending(benchmark::State& state, const std::filesystem::path& file) {
  {
    std::ofstream raw(file, std::ios::binary);
    for (int n = 0; n < kFileFrames; ++n) {
      auto frame = testing::test_pattern(kWidth, kHeight, n);
      raw.write(reinterpret_cast<const char*>(frame->y()), kWidth * kHeight * 3 / 2);
    }
  }
  CommandHarness harness;
  TestPeer peer;
  open_peers(harness, peer);
  auto feed = testing::SyntheticFeed::pattern(harness, "camera", kWidth, kHeight, kFps);
  send_to_peer(harness, peer);
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (frames_at_peer(peer) < kFps) {
    if (std::chrono::steady_clock::now() > limit) throw std::runtime_error("no frames at the peer");
    std::this_thread::sleep_for(100ms);
  }
  for (auto _ : state) {
    const double ours_before = cpu_seconds(RUSAGE_SELF);
    const std::int64_t frames_before = frames_at_peer(peer);
    std::this_thread::sleep_for(kMeasured);
    const double ours = cpu_seconds(RUSAGE_SELF) - ours_before;
    const double frames = double(frames_at_peer(peer) - frames_before);
    const double theirs = gst_launch_seconds(file) / kFileFrames;
    state.counters["ours_ms_per_frame"] = ours / frames * 1000;
    state.counters["gst_launch_ms_per_frame"] = theirs * 1000;
    state.counters["ratio"] = ours / frames / theirs;
    state.counters["peer_fps"] = frames / double(kMeasured.count());
  }
  must(harness.invoke("native_peer_close", {{"id", "bench"}}));
}

void BM_SendVideo640x480At15(benchmark::State& state) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("send_bench_" + std::to_string(getpid()) + ".i420");
  try {
    measure_sending(state, file);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_SendVideo640x480At15)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace ruvovi::calls
