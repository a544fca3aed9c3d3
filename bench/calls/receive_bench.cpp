// Receiving one 1280 x 720 @ 30 VP8 stream: the CPU time of our process, which also keeps the
// track's snapshots (about 15 a second), beside a @roamhq/wrtc process that only receives the
// same stream into a sink, over the same 20 s. Two wrtc senders make the same moving picture,
// one for each receiver. Goal: ours at most 2 times the wrtc receiver's ("ratio").
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/command_harness.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using testing::TestPeer;

constexpr auto kMeasured = 20s;
const Json kStream = {
    {"video",
     {{"width", 1280}, {"height", 720}, {"fps", 30}, {"moving", true}, {"color", {40, 120, 200}}}}};

Json must(std::optional<Json> event, const char* what) {
  if (!event) throw std::runtime_error(std::string("no ") + what);
  return std::move(*event);
}

Json must(Result<Json> answer) {
  if (!answer) throw std::runtime_error(answer.error());
  return std::move(*answer);
}

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double own_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// User and system time from /proc/<pid>/stat (fields 14 and 15, after the command's ")").
double process_cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 14; ++i) fields >> field;
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / double(sysconf(_SC_CLK_TCK));
}

std::string offer_of(TestPeer& sender) {
  sender.send({{"op", "open"}});
  Json media = kStream;
  media["op"] = "send-media";
  sender.send(media);
  must(sender.wait_event("sending"), "sending");
  sender.send({{"op", "offer"}});
  return must(sender.wait_event("offer"), "offer")["sdp"];
}

void receive_here(CommandHarness& harness, TestPeer& sender) {
  must(harness.invoke("native_peer_open", {{"id", "bench"},
                                           {"iceServers", Json::array()},
                                           {"events", CommandHarness::channel_arg(1)}}));
  must(harness.invoke("native_peer_sdp", {{"id", "bench"},
                                          {"operation", "remote"},
                                          {"sdp", {{"type", "offer"}, {"sdp", offer_of(sender)}}},
                                          {"gather", false}}));
  Json answer = must(harness.invoke("native_peer_sdp",
                                    {{"id", "bench"}, {"operation", "answer"}, {"gather", true}}));
  sender.send({{"op", "remote"}, {"sdp", answer["sdp"]}});
  must(sender.wait_event("remote-set"), "remote-set");
}

void receive_in_wrtc(TestPeer& receiver, TestPeer& sender) {
  receiver.send({{"op", "open"}});
  receiver.send({{"op", "sink-video"}});
  must(receiver.wait_event("sinking"), "sinking");
  receiver.send({{"op", "answer"}, {"sdp", offer_of(sender)}});
  sender.send({{"op", "remote"}, {"sdp", must(receiver.wait_event("answer"), "answer")["sdp"]}});
  must(sender.wait_event("remote-set"), "remote-set");
}

std::uint64_t frames_received(TestPeer& receiver) {
  receiver.send({{"op", "frames-received"}});
  return must(receiver.wait_event("frames-received"), "count")["count"];
}

std::string video_track_id(CommandHarness& harness) {
  for (const Json& e : harness.channel_events(1)) {
    if (e["type"] == "track" && e["track"]["kind"] == "video") return e["track"]["id"];
  }
  throw std::runtime_error("no video track");
}

std::size_t snapshot_bytes(CommandHarness& harness, const std::string& id) {
  auto answer = harness.invoke_answer("native_media_frame", {{"id", id}});
  if (!answer) throw std::runtime_error(answer.error());
  return std::get<Bytes>(*answer).size();
}

void BM_ReceiveVideo720p30(benchmark::State& state) {
  CommandHarness harness;
  TestPeer our_sender, wrtc_sender, wrtc_receiver;
  receive_here(harness, our_sender);
  receive_in_wrtc(wrtc_receiver, wrtc_sender);
  const std::string track = video_track_id(harness);
  // Both receivers decode before the measure starts.
  while (snapshot_bytes(harness, track) == 0 || frames_received(wrtc_receiver) == 0) {
    std::this_thread::sleep_for(50ms);
  }
  for (auto _ : state) {
    const double ours_before = own_cpu_seconds();
    const double theirs_before = process_cpu_seconds(wrtc_receiver.pid());
    const std::uint64_t frames_before = frames_received(wrtc_receiver);
    std::this_thread::sleep_for(kMeasured);
    const double ours = own_cpu_seconds() - ours_before;
    const double theirs = process_cpu_seconds(wrtc_receiver.pid()) - theirs_before;
    state.counters["ours_cpu_s"] = ours;
    state.counters["wrtc_cpu_s"] = theirs;
    state.counters["ratio"] = ours / theirs;
    state.counters["wrtc_fps"] =
        double(frames_received(wrtc_receiver) - frames_before) / double(kMeasured.count());
  }
  must(harness.invoke("native_peer_close", {{"id", "bench"}}));
}
BENCHMARK(BM_ReceiveVideo720p30)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace ruvovi::calls
