#pragma once
// One video frame handed from a track's sink to a coroutine; the newest frame wins.
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "calls/rtc/media_track.hpp"

namespace ruvovi::calls {

class FrameSlot : public rtc::FrameSink<rtc::VideoFrame>,
                  public std::enable_shared_from_this<FrameSlot> {
 public:
  void on_frame(const rtc::VideoFrame& frame) override;
  // Ends the stream: next() answers nothing from now on.
  void close();
  // The newest frame not yet taken, or nothing once closed.
  asio::awaitable<std::optional<rtc::VideoFrame>> next();

 private:
  std::optional<std::optional<rtc::VideoFrame>> take_locked();
  void wake(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::optional<rtc::VideoFrame> frame_;
  bool closed_ = false;
  std::move_only_function<void()> waiter_;
};

}  // namespace ruvovi::calls
