#include "calls/mjpeg_decoder.hpp"

#include <algorithm>

#include "calls/jpeg_error_jump.hpp"
// The message codes of libjpeg.
#include <jerror.h>

namespace ruvovi::calls {
namespace {

struct JpegReader {
  jpeg_decompress_struct info;
  JpegErrorJump error;
};

// A frame cut short is filled with grey by libjpeg and only warned about: here it fails.
void fail_on_premature_end(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) jpeg_jump_out(info);
}

// No C++ object with a destructor lives in these frames: libjpeg reports errors by longjmp.
bool read_header(JpegReader& reader, const std::uint8_t* data, std::size_t size) {
  reader.info.err = jpeg_std_error(&reader.error.manager);
  reader.error.manager.error_exit = jpeg_jump_out;
  reader.error.manager.emit_message = fail_on_premature_end;
  jpeg_create_decompress(&reader.info);
  if (setjmp(reader.error.jump)) return false;
  jpeg_mem_src(&reader.info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&reader.info, TRUE);
  reader.info.out_color_space = JCS_RGB;
  return true;
}

constexpr int kRowsPerRead = 16;  // whole MCU rows per call, as libjpeg decodes them

bool read_pixels(JpegReader& reader, std::uint8_t* rgb) {
  if (setjmp(reader.error.jump)) return false;
  jpeg_start_decompress(&reader.info);
  const std::size_t row_bytes = std::size_t(reader.info.output_width) * 3;
  JSAMPROW rows[kRowsPerRead];
  while (reader.info.output_scanline < reader.info.output_height) {
    const JDIMENSION first = reader.info.output_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(kRowsPerRead, reader.info.output_height - first);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = rgb + row_bytes * (first + i);
    jpeg_read_scanlines(&reader.info, rows, count);
  }
  jpeg_finish_decompress(&reader.info);
  return true;
}

}  // namespace

Result<void> decode_mjpeg(std::span<const std::uint8_t> jpeg, std::uint32_t width,
                          std::uint32_t height, std::vector<std::uint8_t>& rgb) {
  JpegReader reader;
  const char* problem = nullptr;
  if (!read_header(reader, jpeg.data(), jpeg.size())) {
    problem = "camera frame: malformed JPEG";
  } else if (reader.info.image_width != width || reader.info.image_height != height) {
    problem = "camera frame: JPEG of another size";
  } else {
    rgb.resize(std::size_t(width) * height * 3);
    if (!read_pixels(reader, rgb.data())) problem = "camera frame: malformed JPEG";
  }
  jpeg_destroy_decompress(&reader.info);
  if (problem) return fail(problem);
  return {};
}

}  // namespace ruvovi::calls
