#pragma once
// Grabs a rectangle of a drawable as 32-bit pixels: through a shared-memory segment where the
// server offers MIT-SHM 1.2, through GetImage otherwise.
#include <xcb/shm.h>

#include <cstdint>
#include <expected>

#include "platform/screen/xcb_connection.hpp"

namespace ruvovi::xcb {

struct GrabArea {
  xcb_drawable_t drawable = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// Writable pixels, bytes B, G, R, A, valid until the next grab.
struct GrabbedImage {
  std::uint8_t* pixels = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
};

// The X error code of a failed grab; 0 when the connection broke.
using GrabResult = std::expected<GrabbedImage, std::uint8_t>;

class ImageGrab {
 public:
  explicit ImageGrab(const Connection& connection);
  ~ImageGrab();
  ImageGrab(const ImageGrab&) = delete;
  ImageGrab& operator=(const ImageGrab&) = delete;

  GrabResult grab(const GrabArea& area);

 private:
  GrabResult grab_shared(const GrabArea& area);
  GrabResult grab_plain(const GrabArea& area);
  GrabResult checked(std::uint8_t depth, std::uint8_t* pixels, const GrabArea& area) const;
  // A segment of at least `bytes`; false when none can be made.
  bool ensure_segment(std::size_t bytes);
  void release_segment();

  const Connection& connection_;
  bool shared_ = false;
  xcb_shm_seg_t segment_ = 0;
  std::uint8_t* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
  Owned<xcb_get_image_reply_t> plain_image_;
};

}  // namespace ruvovi::xcb
