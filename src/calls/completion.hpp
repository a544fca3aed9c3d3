#pragma once
// Awaits one WebRTC completion callback without holding a thread.
//
// Oneshot::wait trips a GCC 12 coroutine fault (the temporary initiation lambda is destroyed
// twice, dropping a reference it never took), so this waits through a named initiation.
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "calls/rtc/types.hpp"

namespace ruvovi::calls {

template <class T>
class CompletionSlot {
 public:
  void settle(Result<T> outcome) {
    std::move_only_function<void()> waiter;
    {
      std::lock_guard lock(mutex_);
      if (outcome_) return;
      outcome_.emplace(std::move(outcome));
      waiter = std::move(waiter_);
    }
    if (waiter) waiter();
  }

  template <class Handler>
  void on_settled(Handler handler) {
    std::unique_lock lock(mutex_);
    auto resume = [h = std::move(handler)]() mutable {
      auto executor = asio::get_associated_executor(h);
      asio::post(executor, std::move(h));
    };
    if (outcome_) {
      lock.unlock();
      resume();
      return;
    }
    waiter_ = std::move(resume);
  }

  Result<T> take() {
    std::lock_guard lock(mutex_);
    return std::move(*outcome_);
  }

 private:
  std::mutex mutex_;
  std::optional<Result<T>> outcome_;
  std::move_only_function<void()> waiter_;
};

// Starts an operation with a completion and resumes with its outcome.
template <class T, class Start>
asio::awaitable<Result<T>> completed(Start start) {
  auto slot = std::make_shared<CompletionSlot<T>>();
  rtc::Completion<T> complete = [slot](Result<T> outcome) { slot->settle(std::move(outcome)); };
  start(std::move(complete));
  auto initiate = [slot](auto handler) { slot->on_settled(std::move(handler)); };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(initiate,
                                                                        asio::use_awaitable);
  Result<T> outcome = slot->take();
  co_return outcome;
}

}  // namespace ruvovi::calls
