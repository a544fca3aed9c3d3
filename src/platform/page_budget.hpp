#pragma once
// The bytes a producer has on their way to the page. Each event it emits carries a
// hold on its size; the shell drops the hold once the page has run the event. The
// producer stops reading its pipe or pty while the bytes in flight pass the limit,
// so a flood waits in the operating system's buffers, not in memory.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "core/result.hpp"
#include "core/shell.hpp"
#include "platform/event_signal.hpp"

namespace ruvovi {

class PageBudget : public std::enable_shared_from_this<PageBudget> {
 public:
  static Result<std::shared_ptr<PageBudget>> make(std::size_t limit);
  PageBudget(std::size_t limit, EventSignal returned);

  // A hold on `bytes`, given back when its last copy is dropped.
  PageHold take(std::size_t bytes);
  bool available() const;
  // Blocks until the bytes in flight are below the limit.
  void wait_available();
  std::size_t in_flight() const;

  // Readable after a hold came back, for readers that wait in poll().
  int returned_fd() const { return returned_.fd(); }
  void clear_returned() const { returned_.clear(); }

 private:
  void give_back(std::size_t bytes);

  const std::size_t limit_;
  EventSignal returned_;
  mutable std::mutex mutex_;
  std::condition_variable came_back_;
  std::size_t in_flight_ = 0;
};

}  // namespace ruvovi
