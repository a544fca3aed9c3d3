#include "support/jpeg_image.hpp"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace ruvovi::testing {
namespace {

struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jump_out(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

bool decompress(const Bytes& jpeg, DecodedJpeg& out) {
  jpeg_decompress_struct info;
  ErrorJump error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jump_out;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = int(info.output_width);
  out.height = int(info.output_height);
  out.baseline = !info.progressive_mode && info.arith_code == FALSE;
  out.rgb.resize(std::size_t(out.width) * out.height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.rgb.data() + std::size_t(info.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

Rgb DecodedJpeg::centre() const { return at(width / 2, height / 2); }

Rgb DecodedJpeg::at(int x, int y) const {
  const std::size_t i = (std::size_t(y) * width + x) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

std::optional<DecodedJpeg> decode_jpeg(const Bytes& jpeg) {
  DecodedJpeg decoded;
  if (jpeg.empty() || !decompress(jpeg, decoded)) return std::nullopt;
  return decoded;
}

std::shared_ptr<rtc::I420Buffer> solid_frame(int width, int height, Rgb colour) {
  std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = std::uint8_t(colour.r);
    rgba[i + 1] = std::uint8_t(colour.g);
    rgba[i + 2] = std::uint8_t(colour.b);
    rgba[i + 3] = 255;
  }
  return rtc::I420Buffer::from_packed(rgba.data(), width * 4, width, height, rtc::PixelOrder::Rgba);
}

bool near(Rgb seen, Rgb wanted, int tolerance) {
  return std::abs(seen.r - wanted.r) <= tolerance && std::abs(seen.g - wanted.g) <= tolerance &&
         std::abs(seen.b - wanted.b) <= tolerance;
}

}  // namespace ruvovi::testing
