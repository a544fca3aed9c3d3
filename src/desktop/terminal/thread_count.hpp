#pragma once
// Counts a state's running threads, so the state can wait for them before it goes.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace ruvovi::terminal {

class ThreadCount {
 public:
  void started() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void ended() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

}  // namespace ruvovi::terminal
