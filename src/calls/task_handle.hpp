#pragma once
// The handle of a background task: asks it to end; dropping it does not.
#include <functional>

namespace ruvovi::calls {

class TaskHandle {
 public:
  TaskHandle() = default;  // a task that has already finished
  explicit TaskHandle(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  void request_cancel() const {
    if (cancel_) cancel_();
  }

 private:
  std::function<void()> cancel_;
};

}  // namespace ruvovi::calls
