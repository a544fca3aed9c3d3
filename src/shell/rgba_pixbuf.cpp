#include "shell/shell_core.hpp"

namespace ruvovi {

Result<GdkPixbuf*> new_pixbuf(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return fail("the image's pixels do not match its size");
  }
  auto* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace ruvovi
