#include "media_call.hpp"

#include <future>
#include <stdexcept>
#include <thread>

#include "calls/native_peer.hpp"
#include "data_call.hpp"

namespace ruvovi::calls {
namespace {

Json report_of(rtc::PeerConnection& connection) {
  std::promise<Json> answered;
  connection.get_stats([&](Result<Json> report) {
    answered.set_value(report ? std::move(*report) : Json::array());
  });
  return answered.get_future().get();
}

bool decodes_video(const Json& report, const char* type, const char* member) {
  for (const Json& object : report) {
    if (object.value("type", "") == type && object.value("kind", "") == "video" &&
        object.value(member, 0) > 0)
      return true;
  }
  return false;
}

}  // namespace

MediaCall::MediaCall(testing::CommandHarness& harness, testing::TestPeer& peer,
                     const std::string& id, std::uint64_t channel)
    : picture_(testing::SyntheticFeed::pattern(harness, id + "-picture")),
      tone_(testing::SyntheticFeed::tone(harness, id + "-tone")) {
  must(harness.invoke("native_peer_open",
                      {{"id", id},
                       {"iceServers", Json::array()},
                       {"events", testing::CommandHarness::channel_arg(channel)}}));
  peer.send({{"op", "open"}});
  peer.send(
      {{"op", "send-media"},
       {"video", {{"width", 320}, {"height", 240}, {"color", {40, 90, 200}}, {"moving", true}}},
       {"audio", {{"frequency", 660}}}});
  if (!peer.wait_event("sending")) throw std::runtime_error("the peer sends nothing");
  must(harness.invoke("native_peer_slots",
                      {{"id", id},
                       {"slots",
                        {{{"slot", "mic"}, {"kind", "audio"}, {"trackId", id + "-tone"}},
                         {{"slot", "camera"}, {"kind", "video"}, {"trackId", id + "-picture"}}}},
                       {"sendOnly", false}}));
  negotiate_our_offer(harness, peer, id);
  rtc::PeerConnection& connection = *harness.calls->peers.at(id)->connection;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (true) {
    const Json report = report_of(connection);
    if (decodes_video(report, "inbound-rtp", "framesDecoded") &&
        decodes_video(report, "outbound-rtp", "framesEncoded"))
      break;
    if (std::chrono::steady_clock::now() > limit) throw std::runtime_error("no media flows");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace ruvovi::calls
