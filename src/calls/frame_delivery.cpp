#include "calls/frame_delivery.hpp"

namespace ruvovi::calls {

std::shared_ptr<rtc::I420Buffer> convert_to_i420(const std::uint8_t* pixels, int stride, int width,
                                                 int height, rtc::PixelOrder order) {
  return rtc::I420Buffer::from_packed(pixels, stride, width, height, order);
}

std::shared_ptr<const rtc::I420Buffer> scaled_to_fit(std::shared_ptr<const rtc::I420Buffer> buffer,
                                                     FrameSize limits) {
  const FrameSize size{std::uint32_t(buffer->width()), std::uint32_t(buffer->height())};
  const FrameSize target = fit_within(size, limits);
  if (target == size) return buffer;
  return buffer->scaled(int(target.width), int(target.height));
}

void push_scaled_frame(rtc::VideoSource& source, std::shared_ptr<const rtc::I420Buffer> buffer,
                       FrameSize limits, std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  source.push({scaled_to_fit(std::move(buffer), limits),
               std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()});
}

}  // namespace ruvovi::calls
