// Calls through Janus's echo test, from opening the peer to the first echoed chat message, or
// to the first echoed video frame, for our forwarding-unit peer beside an @roamhq/wrtc peer
// doing the same against the same Janus, interleaved in one run. Goal: "ratio" at most 1.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "data_call.hpp"
#include "figures.hpp"
#include "support/janus_call.hpp"
#include "support/jpeg_image.hpp"
#include "support/synthetic_media.hpp"
#include "support/synthetic_track.hpp"

namespace ruvovi::calls {
namespace {

using Clock = std::chrono::steady_clock;
using testing::JanusCall;
using testing::TestPeer;

const std::string kEchoed = "Janus EchoTest here! You wrote: ciao";
const Json kDataOnly = {{"audio", false}, {"video", false}};

void expect(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(what);
}

double ours(JanusCall& call, std::uint64_t n) {
  const std::string id = "ours-" + std::to_string(n);
  const auto started = Clock::now();
  must(call.open_peer(id, true, n));
  must(call.invoke("native_peer_data", {{"id", id}, {"operation", "open"}}));
  expect(call.janus.attach(id, "janus.plugin.echotest").has_value(), "no handle");
  must(call.offer_to_janus(id, id, kDataOnly));
  expect(call.wait_state(n, "dataState", "open"), "chat not open");
  must(call.invoke("native_peer_data", {{"id", id}, {"operation", "send"}, {"text", "ciao"}}));
  expect(call.harness.wait_channel(
             n, [](const Json& e) { return e["type"] == "dataMessage" && e["text"] == kEchoed; }),
         "no echo");
  const double elapsed = milliseconds(Clock::now() - started);
  must(call.invoke("native_peer_close", {{"id", id}}));
  return elapsed;
}

double theirs(JanusCall& call, TestPeer& peer, std::uint64_t n) {
  const std::string handle = "theirs-" + std::to_string(n);
  const auto started = Clock::now();
  expect(call.janus.attach(handle, "janus.plugin.echotest").has_value(), "no handle");
  peer.send({{"op", "open"}});
  peer.send({{"op", "offer"}, {"channel", "office-chat"}});
  auto offer = peer.wait_event("offer");
  expect(offer.has_value(), "no offer");
  Json reply =
      must(call.janus.message(handle, kDataOnly, {{"type", "offer"}, {"sdp", (*offer)["sdp"]}}));
  peer.send({{"op", "remote"}, {"sdp", reply["jsep"]["sdp"]}});
  expect(
      peer.wait_for([](const Json& e) { return e["event"] == "channel" && e["state"] == "open"; })
          .has_value(),
      "their chat not open");
  peer.send({{"op", "send"}, {"text", "ciao"}});
  expect(
      peer.wait_for([](const Json& e) { return e["event"] == "message" && e["text"] == kEchoed; })
          .has_value(),
      "no echo for them");
  const double elapsed = milliseconds(Clock::now() - started);
  peer.send({{"op", "close"}});
  peer.wait_event("closed");
  return elapsed;
}

// Our call and theirs, one of each per iteration, timed by ours; `what` names the medians.
template <class Ours, class Theirs>
void interleaved(benchmark::State& state, JanusCall& call, const std::string& what, Ours ours,
                 Theirs theirs) {
  TestPeer peer;
  std::uint64_t n = 0;
  std::vector<double> our_times;
  std::vector<double> their_times;
  for (auto _ : state) {
    const double elapsed = ours(call, ++n);
    state.SetIterationTime(elapsed / 1000.0);
    our_times.push_back(elapsed);
    state.PauseTiming();
    their_times.push_back(theirs(call, peer, n));
    state.ResumeTiming();
  }
  state.counters[what + "_median_ms"] = median(our_times);
  state.counters["wrtc_" + what + "_median_ms"] = median(their_times);
  state.counters["ratio"] = median(our_times) / median(their_times);
}

void BM_JanusEchoFirstChat(benchmark::State& state) {
  JanusCall call;
  interleaved(state, call, "first_echo", ours, theirs);
}
BENCHMARK(BM_JanusEchoFirstChat)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

const Json kVideoOnly = {{"audio", false}, {"video", true}};

// Until the echoed track's first frame decodes from its snapshot.
double our_first_frame(JanusCall& call, std::uint64_t n) {
  const std::string id = "frame-" + std::to_string(n);
  const auto started = Clock::now();
  must(call.open_peer(id, true, n));
  must(call.invoke("native_peer_slots",
                   {{"id", id},
                    {"slots", {{{"slot", "camera"}, {"kind", "video"}, {"trackId", "pattern"}}}},
                    {"sendOnly", false}}));
  expect(call.janus.attach(id, "janus.plugin.echotest").has_value(), "no handle");
  must(call.offer_to_janus(id, id, kVideoOnly));
  std::string track;
  expect(call.harness.wait_channel(n,
                                   [&](const Json& e) {
                                     if (e["type"] != "track") return false;
                                     track = e["track"]["id"];
                                     return true;
                                   }),
         "no track");
  while (!testing::decode_jpeg(testing::media_frame(call.harness, track))) {
    expect(Clock::now() - started < std::chrono::seconds(60), "no echoed frame");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double elapsed = milliseconds(Clock::now() - started);
  must(call.invoke("native_peer_close", {{"id", id}}));
  return elapsed;
}

// Until the peer's video sink has had a frame of the echoed track.
double their_first_frame(JanusCall& call, TestPeer& peer, std::uint64_t n) {
  const std::string handle = "their-frame-" + std::to_string(n);
  const auto started = Clock::now();
  expect(call.janus.attach(handle, "janus.plugin.echotest").has_value(), "no handle");
  peer.send({{"op", "open"}});
  peer.send({{"op", "send-media"},
             {"video", {{"width", 320}, {"height", 240}, {"color", {200, 40, 40}}}}});
  expect(peer.wait_event("sending").has_value(), "not sending");
  peer.send({{"op", "offer"}});
  auto offer = peer.wait_event("offer");
  expect(offer.has_value(), "no offer");
  Json reply =
      must(call.janus.message(handle, kVideoOnly, {{"type", "offer"}, {"sdp", (*offer)["sdp"]}}));
  peer.send({{"op", "remote"}, {"sdp", reply["jsep"]["sdp"]}});
  for (bool framed = false; !framed;) {
    expect(Clock::now() - started < std::chrono::seconds(60), "no echoed frame for them");
    peer.send({{"op", "media"}});
    auto report = peer.wait_event("media");
    expect(report.has_value(), "no media report");
    for (const Json& t : (*report)["tracks"])
      framed = framed || (t["kind"] == "video" && t["count"] > 0);
  }
  const double elapsed = milliseconds(Clock::now() - started);
  peer.send({{"op", "stop-media"}});
  peer.wait_event("media-stopped");
  peer.send({{"op", "close"}});
  peer.wait_event("closed");
  return elapsed;
}

void BM_JanusEchoFirstFrame(benchmark::State& state) {
  JanusCall call;
  auto pattern = testing::SyntheticFeed::pattern(call.harness, "pattern");
  interleaved(state, call, "first_frame", our_first_frame, their_first_frame);
}
BENCHMARK(BM_JanusEchoFirstFrame)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ruvovi::calls
