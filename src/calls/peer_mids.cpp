#include "calls/peer_mids.hpp"

#include "calls/native_peer.hpp"
#include "calls/send_slots.hpp"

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
      if (!is_sending(transceiver.direction) || transceiver.sender->track_id() != track) continue;
      if (transceiver.mid && !transceiver.mid->empty()) mids[slot] = *transceiver.mid;
      break;
    }
  }
  return mids;
}

}  // namespace ruvovi::calls
