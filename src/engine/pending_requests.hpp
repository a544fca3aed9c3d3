#pragma once
// The requests an engine has not answered yet, by id. Replies complete by callback:
// nothing waits on a thread while a request is pending.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/oneshot.hpp"
#include "core/result.hpp"

namespace ruvovi::engine {

using EngineOutcome = Result<Json>;
using ReplyChannel = std::shared_ptr<Oneshot<EngineOutcome>>;

// The sending end of one request's reply: delivers at most once, and a slot dropped
// without a reply tells its waiter that the request can no longer be answered.
class ReplySlot {
 public:
  // on_answer runs before a successful reply is delivered, on the thread delivering it.
  explicit ReplySlot(ReplyChannel channel, std::function<void()> on_answer = {})
      : channel_(std::move(channel)), on_answer_(std::move(on_answer)) {}
  ReplySlot(ReplySlot&&) noexcept = default;
  ReplySlot& operator=(ReplySlot&& other) noexcept;
  ~ReplySlot();

  void deliver(EngineOutcome outcome);

 private:
  ReplyChannel channel_;
  std::function<void()> on_answer_;
};

class PendingRequests {
 public:
  // An earlier slot under the same id is dropped.
  void insert(const std::string& id, ReplySlot slot);
  // Removes the slot; a reply for an id that is not pending is dropped.
  void complete(const std::string& id, EngineOutcome outcome);
  std::optional<ReplySlot> take(const std::string& id);
  // Empties the table, failing every request with the text.
  void fail_all(const std::string& text);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ReplySlot> slots_;
};

}  // namespace ruvovi::engine
