// Build tool: writes the application icon in the hicolor theme's sizes,
//   hicolor_icons <out folder> <icon name> <size>...
// as <out folder>/<size>x<size>/apps/<icon name>.png.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/app_icon.hpp"

// Draws the icon afresh for each size in argument order and saves it as a PNG; a failed save ends
// the run with status 1, leaving earlier files in place.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: hicolor_icons <out folder> <icon name> <size>...\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const std::string name = argv[2];
  for (int i = 3; i < argc; ++i) {
    const int side = std::stoi(argv[i]);
    const ruvovi::RgbaImage icon = ruvovi::draw_app_icon(static_cast<std::uint32_t>(side));
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    const std::filesystem::path folder = out / size / "apps";
    std::filesystem::create_directories(folder);
    // The pixbuf borrows the pixels without copying, so icon must outlive it. Rows are tightly
    // packed RGBA: a side of 48 gives a stride of 192 bytes.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 side, side, side * 4, nullptr, nullptr);
    GError* error = nullptr;
    const auto file = folder / (name + ".png");
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    // Released before the result is checked, so both outcomes free it; error is separate and set
    // only when saving fails.
    g_object_unref(pixbuf);
    if (!saved) {
      std::fprintf(stderr, "cannot write %s: %s\n", file.c_str(), error->message);
      g_error_free(error);
      return 1;
    }
  }
  return 0;
}
