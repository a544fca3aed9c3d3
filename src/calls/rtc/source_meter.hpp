#pragma once
// A meter on a source's frames for as long as it lives.
#include <memory>

#include "calls/rtc/media_track.hpp"

namespace ruvovi::rtc {

template <class Meter>
class SourceMeter {
 public:
  using Frame = typename Meter::Frame;
  explicit SourceMeter(std::shared_ptr<MediaSource<Frame>> source) : source_(std::move(source)) {
    source_->tracks().add(&meter_);
  }
  ~SourceMeter() { source_->tracks().remove(&meter_); }
  SourceMeter(const SourceMeter&) = delete;
  SourceMeter& operator=(const SourceMeter&) = delete;
  auto reading() const { return meter_.reading(); }

 private:
  std::shared_ptr<MediaSource<Frame>> source_;
  Meter meter_;
};

}  // namespace ruvovi::rtc
