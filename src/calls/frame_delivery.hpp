#pragma once
// How captured pixels reach a video source.
#include <chrono>
#include <cstdint>
#include <memory>

#include "calls/frame_size.hpp"
#include "calls/rtc/media_track.hpp"

namespace ruvovi::calls {

std::shared_ptr<rtc::I420Buffer> convert_to_i420(const std::uint8_t* pixels, int stride, int width,
                                                 int height, rtc::PixelOrder order);

// The buffer's size reduced by fit_within, when that changes it.
std::shared_ptr<const rtc::I420Buffer> scaled_to_fit(std::shared_ptr<const rtc::I420Buffer> buffer,
                                                     FrameSize limits);

// Reduces the buffer to the limits and delivers it stamped with the time since `start`.
void push_scaled_frame(rtc::VideoSource& source, std::shared_ptr<const rtc::I420Buffer> buffer,
                       FrameSize limits, std::chrono::steady_clock::time_point start);

}  // namespace ruvovi::calls
