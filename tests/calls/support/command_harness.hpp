#pragma once
// Runs the native-call command rows through the dispatcher with a headless shell, and reads
// what went out on each peer's channel.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calls/native_calls.hpp"
#include "core/dispatcher.hpp"
#include "support/fake_shell.hpp"

namespace ruvovi::testing {

// A headless shell that also wakes whoever waits for a channel message.
class ChannelShell : public FakeShell {
 public:
  void send_channel(const IpcChannel& channel, std::string payload_json) override {
    FakeShell::send_channel(channel, std::move(payload_json));
    sent.notify_all();
  }
  std::condition_variable_any sent;
};

class CommandHarness {
 public:
  CommandHarness();

  // Settles the command (waiting for an asynchronous one) and answers its JSON or its text.
  Result<Json> invoke(const std::string& name, Json args);

  static std::string channel_arg(std::uint64_t id);
  // Every message sent on the channel so far, in order, as text and parsed.
  std::vector<std::string> channel_payloads(std::uint64_t id);
  std::vector<Json> channel_events(std::uint64_t id);
  // Waits until the channel carried a message that matches.
  bool wait_channel(std::uint64_t id, const std::function<bool(const Json&)>& match,
                    std::chrono::milliseconds limit = std::chrono::seconds(20));

  ChannelShell shell;
  Runtime runtime{2, 8};
  States states;
  App app{shell, runtime, states};
  std::shared_ptr<calls::NativeCalls> calls = std::make_shared<calls::NativeCalls>();

 private:
  Dispatcher dispatcher_;
};

}  // namespace ruvovi::testing
