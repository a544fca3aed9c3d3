#pragma once
// An I420 image (full-size Y plane, half-size U and V planes) and its libyuv conversions.
#include <cstdint>
#include <memory>
#include <vector>

namespace ruvovi::rtc {

// Byte order of packed 32-bit pixels.
enum class PixelOrder { Bgra, Rgba };

class I420Buffer {
 public:
  static std::shared_ptr<I420Buffer> create(int width, int height);
  static std::shared_ptr<I420Buffer> black(int width, int height);
  static std::shared_ptr<I420Buffer> from_packed(const std::uint8_t* pixels, int stride, int width,
                                                 int height, PixelOrder order);

  int width() const { return width_; }
  int height() const { return height_; }
  int chroma_width() const { return (width_ + 1) / 2; }
  int chroma_height() const { return (height_ + 1) / 2; }
  std::uint8_t* y() { return planes_.data(); }
  std::uint8_t* u() { return y() + width_ * height_; }
  std::uint8_t* v() { return u() + chroma_width() * chroma_height(); }
  const std::uint8_t* y() const { return planes_.data(); }
  const std::uint8_t* u() const { return y() + width_ * height_; }
  const std::uint8_t* v() const { return u() + chroma_width() * chroma_height(); }

  std::shared_ptr<I420Buffer> scaled(int width, int height) const;
  // Packed R, G, B bytes, made through an R, G, B, A image whose alpha is dropped.
  std::vector<std::uint8_t> to_rgb() const;
  // The same for `rows` rows from an even `first_row`, into `rgb` (rows * width * 3 bytes).
  void to_rgb_rows(int first_row, int rows, std::uint8_t* rgb) const;

 private:
  I420Buffer(int width, int height);
  int width_;
  int height_;
  std::vector<std::uint8_t> planes_;
};

}  // namespace ruvovi::rtc
