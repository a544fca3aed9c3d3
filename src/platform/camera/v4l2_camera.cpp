#include "platform/camera/v4l2_camera.hpp"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/camera/v4l2_formats.hpp"
#include "platform/camera/v4l2_ioctl.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace ruvovi {
namespace {

constexpr std::uint32_t kBufferCount = 4;

std::string failure(const std::string& what) { return what + ": " + os_error_text(errno); }

// The bytes of one packed row and the number of rows (NV12's chroma rows included).
std::pair<std::size_t, std::size_t> packed_layout(FrameFormat format, std::uint32_t width,
                                                  std::uint32_t height) {
  switch (format) {
    case FrameFormat::Yuyv:
      return {std::size_t(width) * 2, height};
    case FrameFormat::Nv12:
      return {width, std::size_t(height) + height / 2};
    case FrameFormat::Gray:
      return {width, height};
    default:
      return {std::size_t(width) * 3, height};
  }
}

struct MappedBuffer {
  void* start = MAP_FAILED;
  std::size_t length = 0;
};

class V4l2Camera final : public Camera {
 public:
  explicit V4l2Camera(UniqueFd fd) : fd_(std::move(fd)) {}
  ~V4l2Camera() override { stop_stream(); }

  Result<std::vector<CameraFormat>> compatible_formats() override {
    RUVOVI_TRY(listed, list_v4l2_formats(fd_.get()));
    std::vector<CameraFormat> formats;
    for (const V4l2Format& entry : listed) {
      codes_[entry.format.format] = entry.pixel_code;
      formats.push_back(entry.format);
    }
    return formats;
  }

  Result<void> request_format(const CameraFormat& wanted) override {
    auto code = codes_.find(wanted.format);
    if (code == codes_.end()) return fail("camera does not offer this format");
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = wanted.width;
    format.fmt.pix.height = wanted.height;
    format.fmt.pix.pixelformat = code->second;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (v4l2_ioctl(fd_.get(), VIDIOC_S_FMT, &format) < 0)
      return fail(failure("camera format cannot be set"));
    if (format.fmt.pix.width != wanted.width || format.fmt.pix.height != wanted.height ||
        format.fmt.pix.pixelformat != code->second)
      return fail("camera refused the format " + std::to_string(wanted.width) + " x " +
                  std::to_string(wanted.height));
    v4l2_streamparm rate{};
    rate.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    rate.parm.capture.timeperframe = {1, std::max<std::uint32_t>(wanted.frame_rate, 1)};
    // Drivers without frame-rate control deliver at their own rate.
    (void)v4l2_ioctl(fd_.get(), VIDIOC_S_PARM, &rate);
    format_ = wanted;
    bytes_per_line_ = format.fmt.pix.bytesperline;
    return {};
  }

  Result<void> open_stream() override {
    if (!format_) return fail("camera format not set");
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (v4l2_ioctl(fd_.get(), VIDIOC_REQBUFS, &request) < 0 || request.count == 0)
      return fail(failure("camera buffers cannot be made"));
    requested_ = true;
    for (std::uint32_t i = 0; i < request.count; ++i) {
      v4l2_buffer buffer = empty_buffer();
      buffer.index = i;
      if (v4l2_ioctl(fd_.get(), VIDIOC_QUERYBUF, &buffer) < 0)
        return abandon(failure("camera buffer cannot be read"));
      MappedBuffer mapped{::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED,
                                 fd_.get(), buffer.m.offset),
                          buffer.length};
      if (mapped.start == MAP_FAILED) return abandon(failure("camera buffer cannot be mapped"));
      buffers_.push_back(mapped);
      if (v4l2_ioctl(fd_.get(), VIDIOC_QBUF, &buffer) < 0)
        return abandon(failure("camera buffer cannot be queued"));
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (v4l2_ioctl(fd_.get(), VIDIOC_STREAMON, &type) < 0)
      return abandon(failure("camera stream cannot start"));
    streaming_ = true;
    return {};
  }

  Result<CameraFrame> read_frame(std::chrono::milliseconds limit) override {
    if (!streaming_) return fail("camera stream not open");
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{fd_.get(), POLLIN, 0};
      const int polled = ::poll(&ready, 1, int(std::max<std::int64_t>(left.count(), 0)));
      if (polled < 0 && errno == EINTR) continue;
      if (polled < 0) return fail(failure("camera cannot be read"));
      if (polled == 0) return fail("camera frame timed out");
      if (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) return fail("camera disconnected");
      v4l2_buffer buffer = empty_buffer();
      if (v4l2_ioctl(fd_.get(), VIDIOC_DQBUF, &buffer) < 0) {
        if (errno == EAGAIN) continue;
        return fail(failure("camera frame cannot be read"));
      }
      std::optional<CameraFrame> frame;
      if (!(buffer.flags & V4L2_BUF_FLAG_ERROR) && buffer.index < buffers_.size())
        frame =
            copied_frame(buffers_[buffer.index],
                         std::min<std::size_t>(buffer.bytesused, buffers_[buffer.index].length));
      if (v4l2_ioctl(fd_.get(), VIDIOC_QBUF, &buffer) < 0)
        return fail(failure("camera buffer cannot be queued"));
      if (frame) return std::move(*frame);
    }
  }

  void stop_stream() override {
    if (streaming_) {
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      (void)v4l2_ioctl(fd_.get(), VIDIOC_STREAMOFF, &type);
      streaming_ = false;
    }
    for (const MappedBuffer& mapped : buffers_) ::munmap(mapped.start, mapped.length);
    buffers_.clear();
    if (requested_) {
      v4l2_requestbuffers none{};
      none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      none.memory = V4L2_MEMORY_MMAP;
      (void)v4l2_ioctl(fd_.get(), VIDIOC_REQBUFS, &none);
      requested_ = false;
    }
  }

 private:
  static v4l2_buffer empty_buffer() {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    return buffer;
  }

  Result<void> abandon(std::string text) {
    stop_stream();
    return fail(std::move(text));
  }

  // Compressed frames as they came; raw rows without the driver's padding.
  CameraFrame copied_frame(const MappedBuffer& mapped, std::size_t used) const {
    CameraFrame frame{{}, format_->width, format_->height, format_->format};
    const auto* bytes = static_cast<const std::uint8_t*>(mapped.start);
    const auto [row, rows] = packed_layout(format_->format, format_->width, format_->height);
    if (format_->format == FrameFormat::Mjpeg || bytes_per_line_ <= row) {
      frame.bytes.assign(bytes, bytes + used);
      return frame;
    }
    for (std::size_t r = 0; r < rows && (r + 1) * bytes_per_line_ <= used; ++r) {
      const std::uint8_t* start = bytes + r * bytes_per_line_;
      frame.bytes.insert(frame.bytes.end(), start, start + row);
    }
    return frame;
  }

  UniqueFd fd_;
  std::map<FrameFormat, std::uint32_t> codes_;
  std::optional<CameraFormat> format_;
  std::size_t bytes_per_line_ = 0;
  std::vector<MappedBuffer> buffers_;
  bool requested_ = false;
  bool streaming_ = false;
};

std::optional<unsigned> node_number(const std::filesystem::path& entry) {
  const std::string name = entry.filename().string();
  if (!name.starts_with("video") || name.size() == 5) return std::nullopt;
  unsigned number = 0;
  const auto [end, error] = std::from_chars(name.data() + 5, name.data() + name.size(), number);
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return number;
}

bool captures_video(int fd) {
  v4l2_capability capability{};
  if (v4l2_ioctl(fd, VIDIOC_QUERYCAP, &capability) < 0) return false;
  const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS)
                                 ? capability.device_caps
                                 : capability.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

}  // namespace

Result<std::unique_ptr<Camera>> open_first_v4l2_camera(const std::filesystem::path& devices) {
  std::map<unsigned, std::filesystem::path> nodes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(devices, error)) {
    if (auto number = node_number(entry.path())) nodes.emplace(*number, entry.path());
  }
  std::optional<std::string> refused;
  for (const auto& [number, path] : nodes) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
      if (!refused) refused = failure(path.string());
      continue;
    }
    if (captures_video(fd.get())) return std::make_unique<V4l2Camera>(std::move(fd));
  }
  if (refused) return fail(std::move(*refused));
  return fail("no camera found");
}

}  // namespace ruvovi
