#include "calls/screen/screen_frame_callback.hpp"

#include "calls/frame_delivery.hpp"

namespace ruvovi::calls {

void on_screen_frame(ScreenFrameTarget& target, const CaptureResult& result) {
  if (!result) {
    if (result.error() == CaptureError::Temporary) return;
    target.report.report(fail("NotAllowedError"));
    *target.stop_flag = true;
    return;
  }
  auto buffer = convert_to_i420(result->pixels, result->stride, result->width, result->height,
                                rtc::PixelOrder::Bgra);
  FrameSize limits;
  {
    std::lock_guard lock(target.constraints->mutex);
    limits = {target.constraints->value.width, target.constraints->value.height};
  }
  push_scaled_frame(*target.source, std::move(buffer), limits, target.start);
  target.report.report({});
}

}  // namespace ruvovi::calls
