// A data call through Janus's echo test, from opening the peer to the first echoed chat
// message, for our forwarding-unit peer beside an @roamhq/wrtc peer doing the same against the
// same Janus, interleaved in one run. Goal: "ratio" at most 1.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>

#include "data_call.hpp"
#include "figures.hpp"
#include "support/janus_call.hpp"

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

void BM_JanusEchoFirstChat(benchmark::State& state) {
  JanusCall call;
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
  state.counters["first_echo_median_ms"] = median(our_times);
  state.counters["wrtc_first_echo_median_ms"] = median(their_times);
  state.counters["ratio"] = median(our_times) / median(their_times);
}
BENCHMARK(BM_JanusEchoFirstChat)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ruvovi::calls
