#pragma once
// Runs the native-call command rows through the dispatcher with a headless shell, and reads
// what went out on each peer's channel.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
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
  void send_channel(const IpcChannel& channel, std::string payload_json,
                    PageHold hold = {}) override {
    FakeShell::send_channel(channel, std::move(payload_json), std::move(hold));
    sent.notify_all();
  }
  std::condition_variable_any sent;
};

class CommandHarness {
 public:
  CommandHarness();

  // Dispatches the command; the future gives its JSON or its text once it settles.
  std::future<Result<Json>> start(const std::string& name, Json args);
  // Starts the command and waits for it to settle.
  Result<Json> invoke(const std::string& name, Json args);
  // The same, for a command that may answer bytes.
  Result<Answer> invoke_answer(const std::string& name, Json args);

  static std::string channel_arg(std::uint64_t id);
  // Every message sent on the channel so far, in order, as text and parsed.
  std::vector<std::string> channel_payloads(std::uint64_t id);
  std::vector<Json> channel_events(std::uint64_t id);
  // How many messages went out on all channels so far.
  std::size_t messages_sent();
  // Waits until the channel carried a message that matches, looking only at messages from
  // number `from` (of all channels) on.
  bool wait_channel(std::uint64_t id, const std::function<bool(const Json&)>& match,
                    std::chrono::milliseconds limit = std::chrono::seconds(20),
                    std::size_t from = 0);

  ChannelShell shell;
  Runtime runtime{2, 8};
  States states;
  App app{shell, runtime, states};
  std::shared_ptr<calls::NativeCalls> calls = std::make_shared<calls::NativeCalls>();

 private:
  template <class Value, class Settle>
  std::future<Result<Value>> dispatch_settled(const std::string& name, Json args, Settle settle);
  Dispatcher dispatcher_;
};

}  // namespace ruvovi::testing
