#include "platform/screen/xcb_cursor.hpp"

#include <xcb/xfixes.h>

#include <algorithm>

namespace ruvovi::xcb {
namespace {

bool xfixes_offered(const Connection& connection) {
  const xcb_query_extension_reply_t* xfixes =
      xcb_get_extension_data(connection.get(), &xcb_xfixes_id);
  if (!xfixes || !xfixes->present) return false;
  // XFixes answers nothing before a client states its version.
  auto version = await_reply(connection.get(), xcb_xfixes_query_version(connection.get(), 4, 0),
                             xcb_xfixes_query_version_reply);
  return version && version.reply->major_version >= 1;
}

// `cursor` is premultiplied A, R, G, B in a 32-bit word; `pixel` is B, G, R, A bytes.
void blend(std::uint32_t cursor, std::uint8_t* pixel) {
  const std::uint32_t alpha = cursor >> 24;
  if (alpha == 0) return;
  for (int channel = 0; channel < 3; ++channel) {
    const std::uint32_t source = (cursor >> (8 * channel)) & 0xFF;
    pixel[channel] = std::uint8_t(
        std::min<std::uint32_t>(255, source + (pixel[channel] * (255 - alpha) + 127) / 255));
  }
}

}  // namespace

CursorOverlay::CursorOverlay(const Connection& connection)
    : connection_(connection), offered_(xfixes_offered(connection)) {}

void CursorOverlay::draw(GrabbedImage& image, int x, int y) const {
  if (!offered_) return;
  auto cursor = await_reply(connection_.get(), xcb_xfixes_get_cursor_image(connection_.get()),
                            xcb_xfixes_get_cursor_image_reply);
  if (!cursor) return;
  const xcb_xfixes_get_cursor_image_reply_t& shape = *cursor.reply;
  const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(&shape);
  const int left = shape.x - shape.xhot - x;
  const int top = shape.y - shape.yhot - y;
  const int first_row = std::max(0, -top),
            last_row = std::min<int>(shape.height, image.height - top);
  const int first_column = std::max(0, -left);
  const int last_column = std::min<int>(shape.width, image.width - left);
  for (int row = first_row; row < last_row; ++row) {
    std::uint8_t* line = image.pixels + std::size_t(top + row) * image.stride;
    for (int column = first_column; column < last_column; ++column)
      blend(pixels[std::size_t(row) * shape.width + column], line + std::size_t(left + column) * 4);
  }
}

}  // namespace ruvovi::xcb
