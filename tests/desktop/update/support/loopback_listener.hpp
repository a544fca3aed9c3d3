#pragma once
// A listening socket on 127.0.0.1 (a port of the system's choice) that serves each
// connection on a thread of its own; stops and joins them when dropped.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ruvovi::testing {

class LoopbackListener {
 public:
  // `serve` gets each accepted descriptor and closes it.
  explicit LoopbackListener(std::function<void(int fd)> serve);
  ~LoopbackListener();

  int port() const { return port_; }
  bool stopping() const { return stopping_; }

 private:
  std::function<void(int)> serve_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A loopback port nothing listens on (bound, then closed).
int closed_loopback_port();

}  // namespace ruvovi::testing
