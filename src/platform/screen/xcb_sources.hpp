#pragma once
// What an X display offers to capture: its monitors and its top-level windows.
#include <vector>

#include "platform/screen/desktop_capturer.hpp"
#include "platform/screen/xcb_connection.hpp"

namespace ruvovi::xcb {

// A monitor's rectangle on the root window; id 0 is the whole root.
struct ScreenArea {
  std::uint64_t id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// RandR's monitors (named by their name atoms, fixed while the server runs); the whole root
// when RandR reports none.
class MonitorList {
 public:
  // Asks once whether the server has RandR 1.5's monitors.
  explicit MonitorList(const Connection& connection);
  std::vector<ScreenArea> areas() const;

 private:
  const Connection& connection_;
  bool randr_monitors_ = false;
};

// The window manager's client list, or without one the root's mapped children that carry a
// name; titles from _NET_WM_NAME, else WM_NAME.
std::vector<DesktopSource> list_windows(const Connection& connection);

}  // namespace ruvovi::xcb
