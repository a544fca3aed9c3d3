#include "platform/screen/xcb_image_grab.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace ruvovi::xcb {
namespace {

constexpr std::uint32_t kAllPlanes = ~0u;

bool shm_fd_passing_offered(const Connection& connection) {
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection.get(), &xcb_shm_id);
  if (!shm || !shm->present) return false;
  auto version = await_reply(connection.get(), xcb_shm_query_version(connection.get()),
                             xcb_shm_query_version_reply);
  return version && (version.reply->major_version > 1 ||
                     (version.reply->major_version == 1 && version.reply->minor_version >= 2));
}

}  // namespace

ImageGrab::ImageGrab(const Connection& connection)
    : connection_(connection), shared_(shm_fd_passing_offered(connection)) {}

ImageGrab::~ImageGrab() { release_segment(); }

GrabResult ImageGrab::grab(const GrabArea& area) {
  if (shared_ && ensure_segment(std::size_t(area.width) * area.height * 4))
    return grab_shared(area);
  shared_ = false;
  return grab_plain(area);
}

GrabResult ImageGrab::grab_shared(const GrabArea& area) {
  auto image = await_reply(
      connection_.get(),
      xcb_shm_get_image(connection_.get(), area.drawable, std::int16_t(area.x),
                        std::int16_t(area.y), std::uint16_t(area.width), std::uint16_t(area.height),
                        kAllPlanes, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
      xcb_shm_get_image_reply);
  if (!image) return std::unexpected(image.error);
  return checked(image.reply->depth, mapping_, area);
}

GrabResult ImageGrab::grab_plain(const GrabArea& area) {
  plain_image_.reset();
  auto image =
      await_reply(connection_.get(),
                  xcb_get_image(connection_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, area.drawable,
                                std::int16_t(area.x), std::int16_t(area.y),
                                std::uint16_t(area.width), std::uint16_t(area.height), kAllPlanes),
                  xcb_get_image_reply);
  if (!image) return std::unexpected(image.error);
  if (xcb_get_image_data_length(image.reply.get()) < area.width * area.height * 4)
    return std::unexpected(std::uint8_t(XCB_MATCH));
  plain_image_ = std::move(image.reply);
  return checked(plain_image_->depth, xcb_get_image_data(plain_image_.get()), area);
}

// Only 32 bits per pixel are read; other depths of a window count as a mismatch.
GrabResult ImageGrab::checked(std::uint8_t depth, std::uint8_t* pixels,
                              const GrabArea& area) const {
  if (connection_.bits_per_pixel(depth) != 32) return std::unexpected(std::uint8_t(XCB_MATCH));
  return GrabbedImage{pixels, area.width * 4, area.width, area.height};
}

bool ImageGrab::ensure_segment(std::size_t bytes) {
  if (mapping_ && mapping_size_ >= bytes) return true;
  release_segment();
  const int fd = memfd_create("ruvovi-screen-grab", MFD_CLOEXEC);
  if (fd < 0) return false;
  void* mapping = MAP_FAILED;
  if (ftruncate(fd, off_t(bytes)) == 0)
    mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) {
    close(fd);
    return false;
  }
  const xcb_shm_seg_t segment = xcb_generate_id(connection_.get());
  // XCB closes the descriptor once it is sent.
  xcb_generic_error_t* error = xcb_request_check(
      connection_.get(), xcb_shm_attach_fd_checked(connection_.get(), segment, fd, 0));
  if (error || connection_.broken()) {
    std::free(error);
    munmap(mapping, bytes);
    return false;
  }
  segment_ = segment;
  mapping_ = static_cast<std::uint8_t*>(mapping);
  mapping_size_ = bytes;
  return true;
}

void ImageGrab::release_segment() {
  if (!mapping_) return;
  xcb_shm_detach(connection_.get(), segment_);
  xcb_flush(connection_.get());
  munmap(mapping_, mapping_size_);
  mapping_ = nullptr;
  mapping_size_ = 0;
}

}  // namespace ruvovi::xcb
