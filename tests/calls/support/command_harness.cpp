#include "support/command_harness.hpp"

#include "calls/commands.hpp"

namespace ruvovi::testing {

CommandHarness::CommandHarness() : dispatcher_(app, calls::calls_command_rows()) {
  states.manage(calls);
}

template <class Value, class Settle>
std::future<Result<Value>> CommandHarness::dispatch_settled(const std::string& name, Json args,
                                                            Settle settle) {
  auto settled = std::make_shared<std::promise<Result<Value>>>();
  auto future = settled->get_future();
  Request request{name, std::move(args), "main",
                  Responder([settled, settle](Result<Answer> outcome) {
                    settled->set_value(settle(std::move(outcome)));
                  })};
  if (!dispatcher_.dispatch(request)) {
    std::promise<Result<Value>> unknown;
    unknown.set_value(fail("no such command: " + name));
    return unknown.get_future();
  }
  return future;
}

std::future<Result<Json>> CommandHarness::start(const std::string& name, Json args) {
  return dispatch_settled<Json>(name, std::move(args), [](Result<Answer> outcome) -> Result<Json> {
    if (!outcome) return fail(std::move(outcome.error()));
    return Json::parse(answer_json_text(*outcome));
  });
}

namespace {

template <class Value>
Result<Value> settled_within_limit(std::future<Result<Value>> future) {
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    return fail("not settled");
  return future.get();
}

}  // namespace

Result<Answer> CommandHarness::invoke_answer(const std::string& name, Json args) {
  return settled_within_limit(dispatch_settled<Answer>(
      name, std::move(args), [](Result<Answer> outcome) { return outcome; }));
}

Result<Json> CommandHarness::invoke(const std::string& name, Json args) {
  return settled_within_limit(start(name, std::move(args)));
}

std::string CommandHarness::channel_arg(std::uint64_t id) {
  return std::string(kChannelPrefix) + std::to_string(id);
}

std::vector<std::string> CommandHarness::channel_payloads(std::uint64_t id) {
  std::lock_guard lock(shell.mutex);
  std::vector<std::string> out;
  for (const ChannelMessage& message : shell.channel_messages) {
    if (message.channel.id == id) out.push_back(message.payload_json);
  }
  return out;
}

std::vector<Json> CommandHarness::channel_events(std::uint64_t id) {
  std::vector<Json> out;
  for (const std::string& payload : channel_payloads(id)) out.push_back(Json::parse(payload));
  return out;
}

std::size_t CommandHarness::messages_sent() {
  std::lock_guard lock(shell.mutex);
  return shell.channel_messages.size();
}

bool CommandHarness::wait_channel(std::uint64_t id, const std::function<bool(const Json&)>& match,
                                  std::chrono::milliseconds limit, std::size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(shell.mutex);
  std::size_t seen = from;
  while (true) {
    for (; seen < shell.channel_messages.size(); ++seen) {
      const ChannelMessage& message = shell.channel_messages[seen];
      if (message.channel.id == id && match(Json::parse(message.payload_json))) return true;
    }
    if (shell.sent.wait_until(lock, deadline) == std::cv_status::timeout) return false;
  }
}

}  // namespace ruvovi::testing
