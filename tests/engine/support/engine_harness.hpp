#pragma once
// An application handle over a headless shell, for tests that run real engines,
// and a way to wait for a command's coroutine from a test.
#include <signal.h>

#include <asio/awaitable.hpp>
#include <future>

#include "core/app.hpp"
#include "support/fake_shell.hpp"

namespace ruvovi::engine::fixtures {

// The application ignores SIGPIPE: a write to a closed engine fails with EPIPE.
inline const bool kSigpipeIgnored = [] {
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}();

// Engine reader threads may outlive a test; the shell they emit to never goes away.
inline testing::FakeShell& shared_shell() {
  static auto* shell = new testing::FakeShell();
  return *shell;
}

class EngineHarness {
 public:
  template <class T>
  T run(asio::awaitable<T> task) {
    std::promise<T> done;
    auto finished = done.get_future();
    runtime.spawn(deliver(std::move(task), done));
    return finished.get();
  }

  // Starts a task and gives its future, for requests that are in flight together.
  template <class T>
  std::future<T> start(asio::awaitable<T> task) {
    auto done = std::make_shared<std::promise<T>>();
    auto future = done->get_future();
    runtime.spawn(deliver_shared(std::move(task), done));
    return future;
  }

  Runtime runtime{2, 64};
  States states;
  App app{shared_shell(), runtime, states};

 private:
  template <class T>
  static asio::awaitable<void> deliver(asio::awaitable<T> task, std::promise<T>& done) {
    done.set_value(co_await std::move(task));
  }
  template <class T>
  static asio::awaitable<void> deliver_shared(asio::awaitable<T> task,
                                              std::shared_ptr<std::promise<T>> done) {
    done->set_value(co_await std::move(task));
  }
};

}  // namespace ruvovi::engine::fixtures
