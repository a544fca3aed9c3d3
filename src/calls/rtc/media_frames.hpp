#pragma once
// Frames that sources hand to tracks and tracks to their sinks.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "calls/rtc/i420_buffer.hpp"

namespace ruvovi::rtc {

struct VideoFrame {
  std::shared_ptr<const I420Buffer> buffer;
  std::int64_t timestamp_us = 0;
};

// 10 ms of interleaved 16-bit samples.
struct AudioFrame {
  std::span<const std::int16_t> samples;
  int sample_rate = 48000;
  std::size_t channels = 1;
};

template <class Frame>
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void on_frame(const Frame& frame) = 0;  // any thread
};

// Sinks are not owned. Once remove() returns, no delivery to that sink is in flight.
template <class Frame>
class SinkSet {
 public:
  void add(FrameSink<Frame>* sink) {
    std::lock_guard lock(mutex_);
    sinks_.push_back(sink);
  }
  void remove(FrameSink<Frame>* sink) {
    std::lock_guard lock(mutex_);
    std::erase(sinks_, sink);
  }
  void deliver(const Frame& frame) {
    std::lock_guard lock(mutex_);
    for (FrameSink<Frame>* sink : sinks_) sink->on_frame(frame);
  }

 private:
  std::mutex mutex_;
  std::vector<FrameSink<Frame>*> sinks_;
};

}  // namespace ruvovi::rtc
