#pragma once
// Awaits one WebRTC completion callback without holding a thread.
#include <asio/awaitable.hpp>
#include <memory>

#include "calls/rtc/types.hpp"
#include "core/oneshot.hpp"

namespace ruvovi::calls {

// Starts an operation with a completion and resumes with its outcome.
template <class T, class Start>
asio::awaitable<Result<T>> completed(Start start) {
  std::shared_ptr<Oneshot<Result<T>>> done = Oneshot<Result<T>>::make();
  rtc::Completion<T> complete = [done](Result<T> outcome) { done->set(std::move(outcome)); };
  start(std::move(complete));
  Result<T> outcome = co_await done->wait();
  co_return outcome;
}

}  // namespace ruvovi::calls
