#pragma once
// Flow control between a session's reader and the main thread: each emitted event
// takes a credit that the main thread hands back once it has pushed the event on,
// so a flooding program waits in the pty instead of piling events up in memory
// (and ahead of every command's answer) on the main thread.
#include <atomic>
#include <memory>

#include "core/result.hpp"
#include "core/shell.hpp"
#include "platform/event_signal.hpp"

namespace ruvovi::terminal {

class PageCredits {
 public:
  // Events at most on their way to the page at a time.
  static constexpr int kLimit = 8;

  static Result<std::shared_ptr<PageCredits>> make();
  explicit PageCredits(EventSignal returned) : returned_(std::move(returned)) {}

  bool available() const { return in_flight_.load() < kLimit; }
  // Readable when a credit came back.
  int returned_fd() const { return returned_.fd(); }
  void clear_returned() const { returned_.clear(); }
  // Call right after an emit: the credit returns once the main thread gets past it.
  static void take(const std::shared_ptr<PageCredits>& credits, Shell& shell);

 private:
  EventSignal returned_;
  std::atomic<int> in_flight_{0};
};

}  // namespace ruvovi::terminal
