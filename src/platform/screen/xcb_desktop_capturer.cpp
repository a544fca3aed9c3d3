// The desktop capturer on X11 through XCB. Each X error comes back on its own request, so a
// window that goes away ends only the capture that grabs it.
#include <algorithm>

#include "platform/screen/desktop_capturer.hpp"
#include "platform/screen/xcb_cursor.hpp"
#include "platform/screen/xcb_image_grab.hpp"
#include "platform/screen/xcb_sources.hpp"

namespace ruvovi {
namespace {

// What to grab for the selected source, and where its first pixel lies on the root.
struct Placement {
  xcb::GrabArea area;
  int root_x = 0;
  int root_y = 0;
};
using Located = std::expected<Placement, CaptureError>;

// Permanent: the source is gone (its window destroyed, the server lost) or cannot be grabbed.
CaptureError error_kind(std::uint8_t x_error) {
  switch (x_error) {
    case 0:
    case XCB_WINDOW:
    case XCB_DRAWABLE:
    case XCB_MATCH:
      return CaptureError::Permanent;
    default:
      return CaptureError::Temporary;
  }
}

class XcbDesktopCapturer final : public DesktopCapturer {
 public:
  explicit XcbDesktopCapturer(xcb::Connection connection)
      : connection_(std::move(connection)),
        monitors_(connection_),
        grab_(connection_),
        cursor_(connection_) {}

  std::vector<DesktopSource> sources(ScreenKind kind) override {
    if (kind == ScreenKind::Window) return xcb::list_windows(connection_);
    std::vector<DesktopSource> screens;
    for (const xcb::ScreenArea& area : monitors_.areas()) screens.push_back({area.id, {}});
    return screens;
  }

  void select_source(ScreenKind kind, std::uint64_t id, CursorMode cursor) override {
    kind_ = kind;
    id_ = id;
    cursor_mode_ = cursor;
  }

  CaptureResult capture_frame() override {
    if (connection_.broken()) return std::unexpected(CaptureError::Permanent);
    const Located placement = kind_ == ScreenKind::Screen ? locate_screen() : locate_window();
    if (!placement) return std::unexpected(placement.error());
    xcb::GrabResult image = grab_.grab(placement->area);
    if (!image) return std::unexpected(grab_failure(image.error()));
    if (cursor_mode_ == CursorMode::Embedded)
      cursor_.draw(*image, placement->root_x, placement->root_y);
    return DesktopFrame{image->pixels, image->stride, image->width, image->height};
  }

 private:
  // A monitor that is no longer listed was removed.
  Located locate_screen() const {
    for (const xcb::ScreenArea& area : monitors_.areas()) {
      if (area.id != id_) continue;
      if (area.width <= 0 || area.height <= 0) return std::unexpected(CaptureError::Temporary);
      return Placement{
          {connection_.root(), area.x, area.y, area.width, area.height}, area.x, area.y};
    }
    return std::unexpected(CaptureError::Permanent);
  }

  // The window's part that lies on the root: X refuses to grab beyond the screen's edges.
  Located locate_window() const {
    xcb_connection_t* c = connection_.get();
    const auto window = xcb_window_t(id_);
    auto attributes_cookie = xcb_get_window_attributes(c, window);
    auto geometry_cookie = xcb_get_geometry(c, window);
    auto origin_cookie = xcb_translate_coordinates(c, window, connection_.root(), 0, 0);
    auto root_cookie = xcb_get_geometry(c, connection_.root());
    auto attributes = xcb::await_reply(c, attributes_cookie, xcb_get_window_attributes_reply);
    auto geometry = xcb::await_reply(c, geometry_cookie, xcb_get_geometry_reply);
    auto origin = xcb::await_reply(c, origin_cookie, xcb_translate_coordinates_reply);
    auto root = xcb::await_reply(c, root_cookie, xcb_get_geometry_reply);
    if (!attributes) return std::unexpected(error_kind(attributes.error));
    if (attributes.reply->map_state != XCB_MAP_STATE_VIEWABLE)
      return std::unexpected(CaptureError::Temporary);
    for (std::uint8_t error : {geometry.error, origin.error, root.error}) {
      if (error || connection_.broken()) return std::unexpected(error_kind(error));
    }
    const int left = origin.reply->dst_x, top = origin.reply->dst_y;
    const int x = std::max(left, 0), y = std::max(top, 0);
    const int right = std::min(left + geometry.reply->width, int(root.reply->width));
    const int bottom = std::min(top + geometry.reply->height, int(root.reply->height));
    if (right <= x || bottom <= y) return std::unexpected(CaptureError::Temporary);
    return Placement{{window, x - left, y - top, right - x, bottom - y}, x, y};
  }

  // A window unmapped between the look and the grab is only hidden.
  CaptureError grab_failure(std::uint8_t x_error) const {
    if (x_error != XCB_MATCH || kind_ != ScreenKind::Window) return error_kind(x_error);
    auto attributes = xcb::await_reply(
        connection_.get(), xcb_get_window_attributes(connection_.get(), xcb_window_t(id_)),
        xcb_get_window_attributes_reply);
    if (attributes && attributes.reply->map_state != XCB_MAP_STATE_VIEWABLE)
      return CaptureError::Temporary;
    return CaptureError::Permanent;
  }

  xcb::Connection connection_;
  xcb::MonitorList monitors_;
  xcb::ImageGrab grab_;
  xcb::CursorOverlay cursor_;
  ScreenKind kind_ = ScreenKind::Screen;
  std::uint64_t id_ = 0;
  CursorMode cursor_mode_ = CursorMode::Hidden;
};

}  // namespace

Result<std::unique_ptr<DesktopCapturer>> open_desktop_capturer(
    const std::optional<std::string>& display) {
  RUVOVI_TRY(connection, xcb::Connection::open(display));
  if (xcb_get_setup(connection.get())->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST ||
      connection.bits_per_pixel(connection.screen().root_depth) != 32)
    return fail("the X display's pixels are not 32-bit B, G, R, A");
  return std::unique_ptr<DesktopCapturer>(new XcbDesktopCapturer(std::move(connection)));
}

}  // namespace ruvovi
