#include "calls/frame_slot.hpp"

namespace ruvovi::calls {

void FrameSlot::wake(std::unique_lock<std::mutex>& lock) {
  auto waiter = std::move(waiter_);
  waiter_ = nullptr;
  lock.unlock();
  if (waiter) waiter();
}

void FrameSlot::on_frame(const rtc::VideoFrame& frame) {
  std::unique_lock lock(mutex_);
  if (closed_) return;
  frame_ = frame;
  wake(lock);
}

void FrameSlot::close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  frame_.reset();
  wake(lock);
}

std::optional<std::optional<rtc::VideoFrame>> FrameSlot::take_locked() {
  if (closed_) return std::optional<rtc::VideoFrame>();
  if (!frame_) return std::nullopt;
  return std::exchange(frame_, std::nullopt);
}

asio::awaitable<std::optional<rtc::VideoFrame>> FrameSlot::next() {
  auto self = shared_from_this();
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (auto taken = take_locked()) co_return std::move(*taken);
    }
    // A named initiation: GCC 12 destroys a temporary inside co_await twice.
    auto initiation = [self](auto handler) {
      std::unique_lock lock(self->mutex_);
      auto resume = [h = std::move(handler)]() mutable {
        auto ex = asio::get_associated_executor(h);
        asio::post(ex, std::move(h));
      };
      if (self->closed_ || self->frame_) {
        lock.unlock();
        resume();
        return;
      }
      self->waiter_ = std::move(resume);
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(initiation,
                                                                          asio::use_awaitable);
  }
}

}  // namespace ruvovi::calls
