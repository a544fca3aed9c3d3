#include "calls/rtc/i420_buffer.hpp"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale.h>

#include <cstring>

namespace ruvovi::rtc {

I420Buffer::I420Buffer(int width, int height)
    : width_(width),
      height_(height),
      planes_(static_cast<std::size_t>(width) * height +
              2 * static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2)) {}

std::shared_ptr<I420Buffer> I420Buffer::create(int width, int height) {
  return std::shared_ptr<I420Buffer>(new I420Buffer(width, height));
}

std::shared_ptr<I420Buffer> I420Buffer::black(int width, int height) {
  auto buffer = create(width, height);
  std::memset(buffer->y(), 0, static_cast<std::size_t>(width) * height);
  std::memset(buffer->u(), 128,
              2 * static_cast<std::size_t>(buffer->chroma_width()) * buffer->chroma_height());
  return buffer;
}

std::shared_ptr<I420Buffer> I420Buffer::from_packed(const std::uint8_t* pixels, int stride,
                                                    int width, int height, PixelOrder order) {
  auto buffer = create(width, height);
  // libyuv names pixels by little-endian words: "ARGB" is B, G, R, A in memory.
  auto convert = order == PixelOrder::Bgra ? libyuv::ARGBToI420 : libyuv::ABGRToI420;
  convert(pixels, stride, buffer->y(), width, buffer->u(), buffer->chroma_width(), buffer->v(),
          buffer->chroma_width(), width, height);
  return buffer;
}

std::shared_ptr<I420Buffer> I420Buffer::scaled(int width, int height) const {
  auto buffer = create(width, height);
  libyuv::I420Scale(y(), width_, u(), chroma_width(), v(), chroma_width(), width_, height_,
                    buffer->y(), width, buffer->u(), buffer->chroma_width(), buffer->v(),
                    buffer->chroma_width(), width, height, libyuv::kFilterBox);
  return buffer;
}

void I420Buffer::to_rgb_rows(int first_row, int rows, std::uint8_t* rgb) const {
  std::vector<std::uint8_t> rgba(std::size_t(width_) * 4 * rows);
  const std::size_t chroma = std::size_t(first_row / 2) * chroma_width();
  libyuv::I420ToABGR(y() + std::size_t(first_row) * width_, width_, u() + chroma, chroma_width(),
                     v() + chroma, chroma_width(), rgba.data(), width_ * 4, width_, rows);
  // Keeps bytes 0 to 2 of every pixel in their order: R, G, B.
  libyuv::ARGBToRGB24(rgba.data(), width_ * 4, rgb, width_ * 3, width_, rows);
}

std::vector<std::uint8_t> I420Buffer::to_rgb() const {
  std::vector<std::uint8_t> rgb(std::size_t(width_) * height_ * 3);
  to_rgb_rows(0, height_, rgb.data());
  return rgb;
}

}  // namespace ruvovi::rtc
