#include "calls/jpeg_encoder.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "calls/jpeg_error_jump.hpp"

namespace ruvovi::calls {
namespace {

constexpr int kQuality = 85;
constexpr int kStripRows = 16;  // small enough to stay in the cache

// No C++ object with a destructor lives in this frame: libjpeg reports errors by longjmp.
bool compress(int width, int height, const RgbRows& rgb_rows, std::uint8_t* strip,
              unsigned char** out, unsigned long* out_size) {
  jpeg_compress_struct info;
  JpegErrorJump error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_jump_out;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, out_size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  JSAMPROW rows[kStripRows];
  for (int i = 0; i < kStripRows; ++i) rows[i] = strip + std::size_t(i) * width * 3;
  while (info.next_scanline < info.image_height) {
    const int first = int(info.next_scanline);
    const int count = std::min(kStripRows, height - first);
    rgb_rows(first, count, strip);
    for (int written = 0; written < count;)
      written += int(jpeg_write_scanlines(&info, rows + written, JDIMENSION(count - written)));
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

Result<Bytes> encode_rgb_jpeg(int width, int height, const RgbRows& rgb_rows) {
  if (width <= 0 || height <= 0) return fail("jpeg: empty image");
  std::vector<std::uint8_t> strip(std::size_t(width) * 3 * kStripRows);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  const bool done = compress(width, height, rgb_rows, strip.data(), &out, &out_size);
  Bytes jpeg;
  if (done) jpeg.assign(out, out + out_size);
  std::free(out);
  if (!done) return fail("jpeg: encoding failed");
  return jpeg;
}

}  // namespace ruvovi::calls
