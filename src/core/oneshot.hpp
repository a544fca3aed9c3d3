#pragma once
// A value delivered once, from any thread, to one coroutine that awaits it.
// Replies complete by callback: no thread is parked while a coroutine waits.
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace ruvovi {

template <class T>
class Oneshot : public std::enable_shared_from_this<Oneshot<T>> {
 public:
  static std::shared_ptr<Oneshot> make() { return std::shared_ptr<Oneshot>(new Oneshot()); }

  // The first value wins; later ones are dropped. Returns whether this one was taken.
  bool set(T value) { return settle(Outcome(std::in_place_index<0>, std::move(value))); }
  bool set_exception(std::exception_ptr error) {
    return settle(Outcome(std::in_place_index<1>, error));
  }

  bool is_set() const {
    std::lock_guard lock(mutex_);
    return outcome_.has_value();
  }

  // Await the value (once).
  asio::awaitable<T> wait() {
    auto self = this->shared_from_this();
    // A named initiation: GCC 12 destroys a temporary inside co_await twice.
    auto initiation = [self](auto handler) {
      std::unique_lock lock(self->mutex_);
      if (self->outcome_) {
        lock.unlock();
        auto ex = asio::get_associated_executor(handler);
        asio::post(ex, std::move(handler));
        return;
      }
      self->waiter_ = [h = std::move(handler)]() mutable {
        auto ex = asio::get_associated_executor(h);
        asio::post(ex, std::move(h));
      };
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(initiation,
                                                                          asio::use_awaitable);
    std::lock_guard lock(mutex_);
    if (outcome_->index() == 1) std::rethrow_exception(std::get<1>(*outcome_));
    co_return std::move(std::get<0>(*outcome_));
  }

 private:
  using Outcome = std::variant<T, std::exception_ptr>;
  Oneshot() = default;

  bool settle(Outcome outcome) {
    std::move_only_function<void()> waiter;
    {
      std::lock_guard lock(mutex_);
      if (outcome_) return false;
      outcome_.emplace(std::move(outcome));
      waiter = std::move(waiter_);
    }
    if (waiter) waiter();
    return true;
  }

  mutable std::mutex mutex_;
  std::optional<Outcome> outcome_;
  std::move_only_function<void()> waiter_;
};

}  // namespace ruvovi
