#include "engine/stderr_echo.hpp"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ruvovi::engine {
namespace {

constexpr std::size_t kQueuedBytes = 1 << 20;

class StderrEcho {
 public:
  StderrEcho() {
    std::thread([this] { run(); }).detach();
  }

  void push(std::string bytes) {
    {
      std::lock_guard lock(mutex_);
      if (queued_ + bytes.size() > kQueuedBytes) return;
      queued_ += bytes.size();
      lines_.push_back(std::move(bytes));
    }
    wake_.notify_one();
  }

 private:
  void run() {
    while (true) {
      std::string bytes;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !lines_.empty(); });
        bytes = std::move(lines_.front());
        lines_.pop_front();
        queued_ -= bytes.size();
      }
      write_all(bytes);
    }
  }

  static void write_all(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t wrote = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return;
      done += static_cast<std::size_t>(wrote);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> lines_;
  std::size_t queued_ = 0;
};

}  // namespace

void echo_engine_stderr(std::string bytes) {
  // Never destroyed: its thread serves the whole life of the process.
  static StderrEcho* echo = new StderrEcho();
  echo->push(std::move(bytes));
}

}  // namespace ruvovi::engine
