#include "calls/office_chat.hpp"

#include "calls/native_peer.hpp"
#include "core/text.hpp"

namespace ruvovi::calls {
namespace {

// Shared by the adoption and the channel's state callback: how many state messages the
// callback has sent, so the adoption's own report never follows a newer one.
struct StateReportCell {
  std::mutex mutex;
  std::uint64_t count = 0;
};

}  // namespace

Result<void> check_chat_send(const std::optional<ChatChannelStatus>& channel,
                             std::string_view operation, const std::optional<std::string>& text) {
  if (!channel) return fail("native-data-missing");
  if (operation != "send") return fail("native-data-operation");
  if (!text) return fail("native-data-empty");
  if (text->size() > kChatMessageLimit) return fail("native-data-unavailable");
  if (!channel->open) return fail("native-data-unavailable");
  if (channel->buffered_amount > kChatBufferedLimit) return fail("native-data-unavailable");
  return {};
}

std::optional<std::string_view> received_chat_text(std::string_view data, bool binary) {
  if (binary || data.size() > kChatMessageLimit || !is_valid_utf8(data)) return std::nullopt;
  return data;
}

void adopt_data_channel(std::shared_ptr<rtc::DataChannel> channel, DataChannelSlot& slot,
                        std::shared_ptr<PeerEventSink> events) {
  std::lock_guard slot_lock(slot.mutex);
  if (channel->label() != kOfficeChatLabel || slot.channel) {
    channel->close();
    return;
  }
  auto cell = std::make_shared<StateReportCell>();
  channel->set_on_state([cell, events](rtc::DataChannelState state) {
    std::lock_guard lock(cell->mutex);
    ++cell->count;
    events->send(data_state_event(state));
  });
  channel->set_on_message([events](std::string_view data, bool binary) {
    if (auto text = received_chat_text(data, binary)) events->send(data_message_event(*text));
  });
  std::uint64_t seen = 0;
  {
    std::lock_guard lock(cell->mutex);
    seen = cell->count;
  }
  const rtc::DataChannelState state = channel->state();
  std::lock_guard lock(cell->mutex);
  if (cell->count == seen) events->send(data_state_event(state));
  slot.channel = std::move(channel);
}

Result<void> native_peer_data(NativeCalls& calls, const std::string& id,
                              const std::string& operation,
                              const std::optional<std::string>& text) {
  std::shared_ptr<NativePeer> peer;
  {
    std::lock_guard lock(calls.peers_mutex);
    auto it = calls.peers.find(id);
    if (it == calls.peers.end()) return fail("native-peer-missing");
    peer = it->second;
  }
  if (operation == "open") {
    rtc::DataChannelInit init;  // ordered, reliable, negotiated in band
    auto channel = peer->connection->create_data_channel(std::string(kOfficeChatLabel), init);
    if (!channel) return fail(std::move(channel.error()));
    adopt_data_channel(std::move(*channel), *peer->data_channel, peer->events);
    return {};
  }
  std::lock_guard lock(peer->data_channel->mutex);
  const std::shared_ptr<rtc::DataChannel>& channel = peer->data_channel->channel;
  std::optional<ChatChannelStatus> status;
  if (channel) {
    status = ChatChannelStatus{channel->state() == rtc::DataChannelState::Open,
                               channel->buffered_amount()};
  }
  if (auto refused = check_chat_send(status, operation, text); !refused) return refused;
  return channel->send_text(*text);
}

}  // namespace ruvovi::calls
