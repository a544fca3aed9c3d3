#pragma once
// The async runtime: worker threads (one per processor) run command tasks as
// coroutines; blocking work goes to the blocking pool (up to 512 threads).
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <thread>
#include <type_traits>
#include <variant>

#include "core/blocking_pool.hpp"
#include "core/oneshot.hpp"

namespace ruvovi {

class Runtime {
 public:
  explicit Runtime(std::size_t workers = std::max(1u, std::thread::hardware_concurrency()),
                   std::size_t max_blocking = 512);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return workers_.get_executor(); }

  // Starts a task and keeps no handle to it; an escaped exception ends only that task.
  void spawn(asio::awaitable<void> task);

  // Runs `fn` on the blocking pool; the awaiting task resumes on a worker with its result.
  template <class F>
  auto blocking(F fn) -> asio::awaitable<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    auto one = Oneshot<Stored>::make();
    blocking_pool_.submit([one, fn = std::move(fn)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          one->set(std::monostate{});
        } else {
          one->set(fn());
        }
      } catch (...) {
        one->set_exception(std::current_exception());
      }
    });
    if constexpr (std::is_void_v<R>) {
      co_await one->wait();
    } else {
      co_return co_await one->wait();
    }
  }

  // Runs `fn` on the blocking pool without waiting for it.
  void submit_blocking(std::move_only_function<void()> fn) { blocking_pool_.submit(std::move(fn)); }

  static asio::awaitable<void> sleep(std::chrono::steady_clock::duration duration);

  // Stops the workers and joins them (tasks still waiting are dropped), then lets the
  // blocking jobs under way end, so that none outlives what its caller holds.
  void stop();

 private:
  asio::thread_pool workers_;
  BlockingPool blocking_pool_;
};

}  // namespace ruvovi
