#pragma once
// A private loopback: two connections in this process, the first sending one microphone track
// to the second, so that the first's statistics give the track's level.
#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "calls/rtc/peer_connection_factory.hpp"

namespace ruvovi::calls {

inline constexpr std::string_view kMeterStreamId = "microphone-test";
inline constexpr auto kMeterGatheringPoll = std::chrono::milliseconds(20);

// Every connection one meter made. Ending closes them all, and any adopted later at once.
class MeterConnections {
 public:
  // False once ended; the connection is closed then.
  bool adopt(const std::shared_ptr<rtc::PeerConnection>& connection);
  void end();
  bool ended() const;

 private:
  mutable std::mutex mutex_;
  bool ended_ = false;
  std::vector<std::weak_ptr<rtc::PeerConnection>> made_;
};

struct MicrophoneMeter {
  std::shared_ptr<rtc::PeerConnection> sending;  // carries the track; its statistics give levels
  std::shared_ptr<rtc::PeerConnection> receiving;
};

// The offer/answer exchange between the two, each side's candidates in its description. Fails
// with WebRTC's text, or "missing-meter-answer" when the receiving side holds no answer.
asio::awaitable<Result<MicrophoneMeter>> open_microphone_meter(
    std::shared_ptr<rtc::PeerConnectionFactory> factory, std::shared_ptr<rtc::MediaTrack> track,
    std::shared_ptr<MeterConnections> made);

}  // namespace ruvovi::calls
