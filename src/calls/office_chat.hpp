#pragma once
// The office chat: one "office-chat" data channel per peer, carrying text messages.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "calls/native_calls.hpp"
#include "calls/peer_events.hpp"

namespace ruvovi::calls {

inline constexpr std::string_view kOfficeChatLabel = "office-chat";
inline constexpr std::size_t kChatMessageLimit = 8000;      // bytes of UTF-8, both ways
inline constexpr std::uint64_t kChatBufferedLimit = 64000;  // no send above this

struct ChatChannelStatus {
  bool open = false;
  std::uint64_t buffered_amount = 0;
};

// The refusal of a chat operation other than "open", in its fixed order; nothing when the
// text may go out.
Result<void> check_chat_send(const std::optional<ChatChannelStatus>& channel,
                             std::string_view operation, const std::optional<std::string>& text);

// The text of a received message, or nothing for one that is dropped (binary, too long, not
// UTF-8).
std::optional<std::string_view> received_chat_text(std::string_view data, bool binary);

// Keeps the channel when it is an "office-chat" channel and the slot is empty; closes it
// otherwise. Reports the channel's state once at adoption and then at every change.
void adopt_data_channel(std::shared_ptr<rtc::DataChannel> channel, DataChannelSlot& slot,
                        std::shared_ptr<PeerEventSink> events);

Result<void> native_peer_data(NativeCalls& calls, const std::string& id,
                              const std::string& operation, const std::optional<std::string>& text);

}  // namespace ruvovi::calls
