#include "core/runtime.hpp"

#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace ruvovi {

Runtime::Runtime(std::size_t workers, std::size_t max_blocking)
    : workers_(workers), blocking_pool_(max_blocking) {}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(asio::awaitable<void> task) {
  asio::co_spawn(workers_, std::move(task), [](std::exception_ptr) {});
}

asio::awaitable<void> Runtime::sleep(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

void Runtime::stop() {
  workers_.stop();
  workers_.join();
  blocking_pool_.finish();
}

}  // namespace ruvovi
