#pragma once
// The pointer's image from XFixes, blended into grabbed pixels.
#include "platform/screen/xcb_connection.hpp"
#include "platform/screen/xcb_image_grab.hpp"

namespace ruvovi::xcb {

class CursorOverlay {
 public:
  // Without XFixes the overlay draws nothing.
  explicit CursorOverlay(const Connection& connection);

  // Draws the pointer into `image`, whose first pixel lies at (x, y) of the root window.
  void draw(GrabbedImage& image, int x, int y) const;

 private:
  const Connection& connection_;
  bool offered_ = false;
};

}  // namespace ruvovi::xcb
