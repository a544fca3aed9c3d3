#pragma once
// The one start report a capture thread sends to the command waiting for it.
#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "core/oneshot.hpp"
#include "core/result.hpp"

namespace ruvovi::calls {

using StartOutcome = Oneshot<Result<void>>;

// The thread's end: the first report counts; a thread that ends without one reports
// `lost_text`.
class StartReporter {
 public:
  StartReporter(std::shared_ptr<StartOutcome> outcome, std::string lost_text)
      : outcome_(std::move(outcome)), lost_text_(std::move(lost_text)) {}
  StartReporter(StartReporter&&) noexcept = default;
  StartReporter& operator=(StartReporter&&) = delete;
  ~StartReporter() {
    if (outcome_) outcome_->set(fail(std::move(lost_text_)));
  }

  void report(Result<void> outcome) { outcome_->set(std::move(outcome)); }

 private:
  std::shared_ptr<StartOutcome> outcome_;
  std::string lost_text_;
};

// The report, or `timeout_text` once `limit` has passed.
asio::awaitable<Result<void>> wait_start_report(std::shared_ptr<StartOutcome> outcome,
                                                std::chrono::steady_clock::duration limit,
                                                std::string timeout_text);

}  // namespace ruvovi::calls
