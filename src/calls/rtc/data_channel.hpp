#pragma once
// An SCTP data channel of a peer connection.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "calls/rtc/types.hpp"

namespace ruvovi::rtc {

class DataChannel {
 public:
  struct Native;
  explicit DataChannel(std::unique_ptr<Native> native);
  ~DataChannel();
  DataChannel(const DataChannel&) = delete;
  DataChannel& operator=(const DataChannel&) = delete;

  std::string label() const;
  DataChannelState state() const;
  std::uint64_t buffered_amount() const;

  // Sends a text (not binary) message; fails with the channel's own send error text.
  Result<void> send_text(std::string_view text);
  void close();

  void set_on_state(std::function<void(DataChannelState)> fn);
  // The message's bytes and whether it came as binary.
  void set_on_message(std::function<void(std::string_view, bool)> fn);
  void clear_callbacks();

 private:
  friend void end_data_channel(DataChannel& channel);
  std::unique_ptr<Native> native_;
};

}  // namespace ruvovi::rtc
