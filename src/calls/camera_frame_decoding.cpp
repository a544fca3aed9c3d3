#include "calls/camera_frame_decoding.hpp"

#include <algorithm>

#include "calls/mjpeg_decoder.hpp"

namespace ruvovi::calls {
namespace {

constexpr std::uint32_t kLargestSide = 16384;

std::uint8_t clamped(int value) { return std::uint8_t(std::clamp(value, 0, 255)); }

void yuv_to_rgb(int y, int u, int v, std::uint8_t* rgb) {
  const int c = y - 16, d = u - 128, e = v - 128;
  rgb[0] = clamped((298 * c + 409 * e + 128) >> 8);
  rgb[1] = clamped((298 * c - 100 * d - 208 * e + 128) >> 8);
  rgb[2] = clamped((298 * c + 516 * d + 128) >> 8);
}

std::size_t pixel_count(const CameraFrame& frame) {
  return std::size_t(frame.width) * frame.height;
}

Result<void> decode_yuyv(const CameraFrame& frame, std::vector<std::uint8_t>& rgb) {
  const auto& bytes = frame.bytes;
  if (bytes.size() % 4 != 0) return fail("camera frame: YUYV length not a multiple of 4");
  const std::size_t pixels = pixel_count(frame);
  if (bytes.size() / 2 < pixels) return fail("camera frame: too short");
  rgb.resize(pixels * 3);
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint8_t* pair = &bytes[p / 2 * 4];
    yuv_to_rgb(pair[p % 2 * 2], pair[1], pair[3], &rgb[p * 3]);
  }
  return {};
}

Result<void> decode_nv12(const CameraFrame& frame, std::vector<std::uint8_t>& rgb) {
  const std::size_t width = frame.width, height = frame.height;
  if (width % 2 != 0 || height % 2 != 0) return fail("camera frame: NV12 of odd size");
  if (frame.bytes.size() != width * height * 3 / 2)
    return fail("camera frame: NV12 of wrong length");
  const std::uint8_t* luma = frame.bytes.data();
  const std::uint8_t* chroma = luma + width * height;
  rgb.resize(width * height * 3);
  for (std::size_t row = 0; row < height; ++row) {
    for (std::size_t column = 0; column < width; ++column) {
      const std::uint8_t* uv = chroma + row / 2 * width + column / 2 * 2;
      yuv_to_rgb(luma[row * width + column], uv[0], uv[1], &rgb[(row * width + column) * 3]);
    }
  }
  return {};
}

Result<void> copy_rgb(const CameraFrame& frame, bool swap_red_blue,
                      std::vector<std::uint8_t>& rgb) {
  const std::size_t length = pixel_count(frame) * 3;
  if (frame.bytes.size() < length) return fail("camera frame: too short");
  rgb.assign(frame.bytes.begin(), frame.bytes.begin() + std::ptrdiff_t(length));
  if (swap_red_blue) {
    for (std::size_t i = 0; i < length; i += 3) std::swap(rgb[i], rgb[i + 2]);
  }
  return {};
}

Result<void> decode_pixels(const CameraFrame& frame, std::vector<std::uint8_t>& rgb) {
  switch (frame.format) {
    case FrameFormat::Mjpeg:
      return decode_mjpeg(frame.bytes, frame.width, frame.height, rgb);
    case FrameFormat::Yuyv:
      return decode_yuyv(frame, rgb);
    case FrameFormat::Nv12:
      return decode_nv12(frame, rgb);
    case FrameFormat::RawRgb:
      return copy_rgb(frame, false, rgb);
    case FrameFormat::RawBgr:
      return copy_rgb(frame, true, rgb);
    case FrameFormat::Gray:
      break;
  }
  return fail("camera frame: format not decoded");
}

}  // namespace

Result<void> decode_camera_frame(const CameraFrame& frame, RgbImage& image) {
  if (frame.width == 0 || frame.height == 0 || frame.width > kLargestSide ||
      frame.height > kLargestSide)
    return fail("camera frame: size out of range");
  image.width = frame.width;
  image.height = frame.height;
  return decode_pixels(frame, image.rgb);
}

}  // namespace ruvovi::calls
