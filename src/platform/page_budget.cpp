/*
 * Counts bytes in flight under one mutex. take() adds to the count; dropping the hold runs
 * give_back(), which subtracts, wakes wait_available() and raises the signal for poll() readers.
 * take() neither blocks nor refuses, so one event may overshoot the limit.
 */
#include "platform/page_budget.hpp"

namespace ruvovi {

Result<std::shared_ptr<PageBudget>> PageBudget::make(std::size_t limit) {
  RUVOVI_TRY(returned, EventSignal::make());
  return std::make_shared<PageBudget>(limit, std::move(returned));
}

PageBudget::PageBudget(std::size_t limit, EventSignal returned)
    : limit_(limit), returned_(std::move(returned)) {}

PageHold PageBudget::take(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    in_flight_ += bytes;
  }
  // The captured shared_ptr keeps the budget alive until the hold is gone.
  return PageHold(this,
                  [self = shared_from_this(), bytes](const void*) { self->give_back(bytes); });
}

bool PageBudget::available() const {
  std::lock_guard lock(mutex_);
  return in_flight_ < limit_;
}

void PageBudget::wait_available() {
  std::unique_lock lock(mutex_);
  came_back_.wait(lock, [this] { return in_flight_ < limit_; });
}

std::size_t PageBudget::in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

void PageBudget::give_back(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    in_flight_ -= bytes;
  }
  came_back_.notify_all();
  returned_.raise();
}

}  // namespace ruvovi
