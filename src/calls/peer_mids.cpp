#include "calls/peer_mids.hpp"

#include "calls/native_peer.hpp"

namespace ruvovi::calls {

Result<Json> native_peer_mids(NativeCalls& calls, const std::string& id) {
  auto peer = get_open_peer(calls, id);
  if (!peer) return fail(std::move(peer.error()));
  Json mids = Json::object();
  std::lock_guard lock((*peer)->senders_mutex);
  const std::vector<rtc::TransceiverInfo> transceivers = (*peer)->connection->transceivers();
  for (const auto& [slot, sender] : (*peer)->senders) {
    const std::optional<std::string> track = sender->track_id();
    if (!track) continue;
    for (const rtc::TransceiverInfo& transceiver : transceivers) {
      const bool sending = transceiver.direction == rtc::TransceiverDirection::SendRecv ||
                           transceiver.direction == rtc::TransceiverDirection::SendOnly;
      if (!sending || transceiver.sender->track_id() != track) continue;
      if (transceiver.mid) mids[slot] = *transceiver.mid;
      break;
    }
  }
  return mids;
}

}  // namespace ruvovi::calls
