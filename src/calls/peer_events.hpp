#pragma once
// What a peer connection reports on its own reaches the interface as messages on the channel
// passed at open, each a JSON object with "type" first.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "calls/rtc/data_channel.hpp"
#include "calls/rtc/peer_connection.hpp"
#include "calls/signalling.hpp"
#include "core/ipc_channel.hpp"
#include "core/json.hpp"
#include "core/shell.hpp"

namespace ruvovi::calls {

class PeerEventSink {
 public:
  PeerEventSink(Shell& shell, IpcChannel channel) : shell_(shell), channel_(std::move(channel)) {}
  // A message that cannot be written or sent is dropped.
  void send(const OrderedJson& event) const;

 private:
  Shell& shell_;
  IpcChannel channel_;
};

struct GatheredCandidates {
  std::mutex mutex;
  std::vector<Candidate> list;  // every local candidate, in gathering order
};

struct DataChannelSlot {
  std::mutex mutex;
  std::shared_ptr<rtc::DataChannel> channel;  // at most one for the peer's life
};

OrderedJson connection_event(rtc::PeerConnectionState state);
OrderedJson ice_event(const Candidate& candidate);
OrderedJson data_state_event(rtc::DataChannelState state);
OrderedJson data_message_event(std::string_view text);

// The connection-state, ICE-candidate and data-channel callbacks, in that order.
void register_peer_callbacks(rtc::PeerConnection& connection,
                             std::shared_ptr<std::atomic<bool>> closed,
                             std::shared_ptr<GatheredCandidates> candidates,
                             std::shared_ptr<DataChannelSlot> slot,
                             std::shared_ptr<PeerEventSink> events);

}  // namespace ruvovi::calls
