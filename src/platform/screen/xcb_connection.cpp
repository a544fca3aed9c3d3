#include "platform/screen/xcb_connection.hpp"

#include <utility>

namespace ruvovi::xcb {

Result<Connection> Connection::open(const std::optional<std::string>& display) {
  if (!display || display->empty()) return fail("no X display");
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(display->c_str(), &screen_number);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return fail("cannot connect to X display " + *display);
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(connection);
    return fail("X display " + *display + " has no such screen");
  }
  return Connection(connection, screens.data);
}

Connection::Connection(Connection&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), screen_(other.screen_) {}

Connection::~Connection() {
  if (connection_) xcb_disconnect(connection_);
}

xcb_atom_t Connection::atom(std::string_view name) const {
  auto answer = await_reply(
      connection_, xcb_intern_atom(connection_, 0, std::uint16_t(name.size()), name.data()),
      xcb_intern_atom_reply);
  return answer ? answer.reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

int Connection::bits_per_pixel(std::uint8_t depth) const {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0;
       xcb_format_next(&formats)) {
    if (formats.data->depth == depth) return formats.data->bits_per_pixel;
  }
  return 0;
}

}  // namespace ruvovi::xcb
