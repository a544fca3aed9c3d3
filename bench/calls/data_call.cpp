#include "data_call.hpp"

#include <chrono>
#include <stdexcept>

namespace ruvovi::calls {

using Clock = std::chrono::steady_clock;
using testing::CommandHarness;

Json must(Result<Json> answer) {
  if (!answer) throw std::runtime_error(answer.error());
  return std::move(*answer);
}

void negotiate_our_offer(CommandHarness& harness, testing::TestPeer& peer, const std::string& id) {
  Json offer = must(
      harness.invoke("native_peer_sdp", {{"id", id}, {"operation", "offer"}, {"gather", true}}));
  peer.send({{"op", "answer"}, {"sdp", offer["sdp"]}});
  auto answer = peer.wait_event("answer");
  if (!answer) throw std::runtime_error("no answer");
  must(harness.invoke("native_peer_sdp", {{"id", id},
                                          {"operation", "remote"},
                                          {"sdp", {{"type", "answer"}, {"sdp", (*answer)["sdp"]}}},
                                          {"gather", false}}));
}

double connect_data_call(CommandHarness& harness, testing::TestPeer& peer, const std::string& id,
                         std::uint64_t channel) {
  const auto started = Clock::now();
  must(harness.invoke("native_peer_open", {{"id", id},
                                           {"iceServers", Json::array()},
                                           {"dataOnly", true},
                                           {"events", CommandHarness::channel_arg(channel)}}));
  must(harness.invoke("native_peer_data", {{"id", id}, {"operation", "open"}}));
  peer.send({{"op", "open"}});
  negotiate_our_offer(harness, peer, id);
  if (!harness.wait_channel(channel, [](const Json& e) {
        return e["type"] == "connection" && e["state"] == "connected";
      })) {
    throw std::runtime_error("not connected");
  }
  const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  if (!harness.wait_channel(channel, [](const Json& e) {
        return e["type"] == "dataState" && e["state"] == "open";
      })) {
    throw std::runtime_error("chat not open");
  }
  return elapsed;
}

}  // namespace ruvovi::calls
