#pragma once
// The one outcome a capture thread sends to the command waiting for it to start: success or
// one error text. A report dropped unsent reads "AbortError".
#include <memory>

#include "core/oneshot.hpp"
#include "core/result.hpp"

namespace ruvovi::calls {

using StartOutcome = Result<void>;
using StartChannel = Oneshot<StartOutcome>;

class StartReport {
 public:
  explicit StartReport(std::shared_ptr<StartChannel> channel) : channel_(std::move(channel)) {}
  StartReport(StartReport&&) noexcept = default;
  StartReport& operator=(StartReport&&) = delete;
  ~StartReport() {
    if (channel_) channel_->set(fail("AbortError"));
  }

  bool pending() const { return channel_ != nullptr; }
  // Sends once; the report is used up.
  void send(StartOutcome outcome) {
    if (channel_) std::exchange(channel_, nullptr)->set(std::move(outcome));
  }

 private:
  std::shared_ptr<StartChannel> channel_;
};

}  // namespace ruvovi::calls
