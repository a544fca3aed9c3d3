#include "calls/peer_bitrate.hpp"

#include "calls/native_peer.hpp"

namespace ruvovi::calls {

rtc::DegradationPreference degradation_from_text(std::string_view text) {
  if (text == "maintain-framerate") return rtc::DegradationPreference::MaintainFramerate;
  if (text == "maintain-resolution") return rtc::DegradationPreference::MaintainResolution;
  return rtc::DegradationPreference::Balanced;
}

Result<void> cap_sender(rtc::RtpSender& sender, std::uint64_t max_bitrate_bps,
                        std::string_view degradation) {
  rtc::RtpParameters parameters = sender.get_parameters();
  for (rtc::RtpEncodingParameters& encoding : parameters.encodings) {
    encoding.max_bitrate_bps = max_bitrate_bps;
  }
  parameters.degradation = degradation_from_text(degradation);
  return sender.set_parameters(parameters);
}

asio::awaitable<Result<void>> native_peer_bitrate(NativeCalls& calls, BitrateRequest request) {
  auto found = get_open_peer(calls, request.id);
  if (!found) co_return fail(std::move(found.error()));
  std::shared_ptr<NativePeer> peer = std::move(*found);
  auto guard = co_await peer->op_lock.lock();
  std::lock_guard senders_lock(peer->senders_mutex);
  auto it = peer->senders.find(request.slot);
  if (it == peer->senders.end()) co_return Result<void>{};
  co_return cap_sender(*it->second, request.max_bitrate_bps, request.degradation);
}

}  // namespace ruvovi::calls
