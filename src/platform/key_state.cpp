#include "platform/key_state.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ruvovi {

struct KeyStateReader::Connection {
  Display* display;
  KeyCode escape;
  ~Connection() { XCloseDisplay(display); }
};

KeyStateReader::KeyStateReader(std::optional<std::string> display)
    : display_name_(std::move(display)) {}

KeyStateReader::~KeyStateReader() = default;

PointerKeyState KeyStateReader::read() {
  std::lock_guard lock(mutex_);
  if (!tried_) {
    tried_ = true;
    if (display_name_ && !display_name_->empty()) {
      if (Display* display = XOpenDisplay(display_name_->c_str())) {
        connection_.reset(new Connection{display, XKeysymToKeycode(display, XK_Escape)});
      }
    }
  }
  if (!connection_) return {};
  Display* display = connection_->display;

  PointerKeyState state;
  Window root, child;
  int root_x, root_y, x, y;
  unsigned int mask = 0;
  if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y,
                    &mask)) {
    state.left_button = (mask & Button1Mask) != 0;
  }
  char keys[32] = {};
  XQueryKeymap(display, keys);
  const KeyCode escape = connection_->escape;
  state.escape = escape != 0 && (keys[escape / 8] & (1 << (escape % 8))) != 0;
  return state;
}

}  // namespace ruvovi
