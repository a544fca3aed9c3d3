#include "calls/jpeg_encoder.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace ruvovi::calls {
namespace {

constexpr int kQuality = 85;

struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jump_out(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

// No C++ object with a destructor lives in this frame: libjpeg reports errors by longjmp.
bool compress(const std::uint8_t* rgb, int width, int height, unsigned char** out,
              unsigned long* out_size) {
  jpeg_compress_struct info;
  ErrorJump error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jump_out;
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
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + std::size_t(info.next_scanline) * width * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

Result<Bytes> encode_rgb_jpeg(std::span<const std::uint8_t> rgb, int width, int height) {
  if (width <= 0 || height <= 0 || rgb.size() < std::size_t(width) * height * 3)
    return fail("jpeg: image smaller than its size");
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  const bool done = compress(rgb.data(), width, height, &out, &out_size);
  Bytes jpeg;
  if (done) jpeg.assign(out, out + out_size);
  std::free(out);
  if (!done) return fail("jpeg: encoding failed");
  return jpeg;
}

}  // namespace ruvovi::calls
