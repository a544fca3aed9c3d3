// native_media_audio_levels with 128 ids (a tone received on each of two peers, the rest
// unknown) beside the two bare statistics requests of the same connections, alternating in
// one run. Goal: at most 1.2 times ("ratio").
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "bare_statistics.hpp"
#include "calls/audio_levels_command.hpp"
#include "calls/native_peer.hpp"
#include "figures.hpp"
#include "support/command_harness.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPeers = 2;

void check(const Result<Json>& answer) {
  if (!answer) throw std::runtime_error(answer.error());
}

// The peer sends a tone in its offer and takes our answer; the received track's record id.
std::string receive_tone(testing::CommandHarness& harness, testing::TestPeer& peer,
                         const std::string& id, std::uint64_t channel) {
  check(harness.invoke("native_peer_open",
                       {{"id", id},
                        {"iceServers", Json::array()},
                        {"events", testing::CommandHarness::channel_arg(channel)}}));
  peer.send({{"op", "open"}});
  peer.send({{"op", "send-media"}, {"audio", {{"frequency", 440}}}});
  auto sending = peer.wait_event("sending");
  peer.send({{"op", "offer"}});
  auto offer = peer.wait_event("offer");
  if (!sending || !offer) throw std::runtime_error("the peer sent no offer");
  check(harness.invoke("native_peer_sdp", {{"id", id},
                                           {"operation", "remote"},
                                           {"sdp", {{"type", "offer"}, {"sdp", (*offer)["sdp"]}}},
                                           {"gather", false}}));
  auto answer =
      harness.invoke("native_peer_sdp", {{"id", id}, {"operation", "answer"}, {"gather", true}});
  check(answer);
  peer.send({{"op", "remote"}, {"sdp", (*answer)["sdp"]}});
  if (!peer.wait_event("remote-set")) throw std::runtime_error("the peer kept no answer");
  return id + ":" + (*sending)["audio"].get<std::string>();
}

void BM_AudioLevels(benchmark::State& state) {
  testing::CommandHarness harness;
  std::vector<std::unique_ptr<testing::TestPeer>> peers;
  std::vector<std::shared_ptr<rtc::PeerConnection>> connections;
  std::vector<std::string> ids;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(std::make_unique<testing::TestPeer>());
    const std::string id = "peer-" + std::to_string(i);
    ids.push_back(receive_tone(harness, *peers.back(), id, i + 1));
    connections.push_back(harness.calls->peers.at(id)->connection);
  }
  const std::vector<std::string> live = ids;
  while (ids.size() < kMaxAudioLevelIds) ids.push_back("unknown-" + std::to_string(ids.size()));
  std::vector<double> ours;
  std::vector<double> bare;
  for (auto _ : state) {
    auto started = Clock::now();
    Result<Json> levels =
        asio::co_spawn(harness.runtime.executor(),
                       native_media_audio_levels(*harness.calls, ids, {}), asio::use_future)
            .get();
    ours.push_back(milliseconds(Clock::now() - started));
    state.SetIterationTime(ours.back() / 1000.0);
    check(levels);
    for (const std::string& id : live)
      if (!(*levels)[id].is_number()) throw std::runtime_error("no level for " + id);
    state.PauseTiming();
    started = Clock::now();
    bare_statistics(connections);
    bare.push_back(milliseconds(Clock::now() - started));
    state.ResumeTiming();
  }
  state.counters["levels_median_ms"] = median(ours);
  state.counters["bare_stats_median_ms"] = median(bare);
  state.counters["ratio"] = median(ours) / median(bare);
}
BENCHMARK(BM_AudioLevels)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ruvovi::calls
