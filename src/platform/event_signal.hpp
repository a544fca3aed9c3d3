#pragma once
// An eventfd that one thread raises and another waits for in poll().
#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace ruvovi {

class EventSignal {
 public:
  // Non-blocking and close-on-exec; fails with the system's text.
  static Result<EventSignal> make();

  int fd() const { return fd_.get(); }
  void raise() const;
  void clear() const;

 private:
  explicit EventSignal(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace ruvovi
