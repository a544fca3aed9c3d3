/*
 * Lets a timer race the start report for one shared outcome, and returns what that outcome
 * received.
 */
#include "calls/start_report.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

namespace ruvovi::calls {

asio::awaitable<Result<void>> wait_start_report(std::shared_ptr<StartOutcome> outcome,
                                                std::chrono::steady_clock::duration limit,
                                                std::string timeout_text) {
  const auto executor = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(executor, limit);
  timer->async_wait([timer, outcome, text = std::move(timeout_text)](std::error_code error) {
    if (!error) outcome->set(fail(text));
  });
  Result<void> reported = co_await outcome->wait();
  // Cancelling completes a pending handler with an error, so it leaves the outcome alone and
  // releases the timer it holds.
  timer->cancel();
  co_return reported;
}

}  // namespace ruvovi::calls
