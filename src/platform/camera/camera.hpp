#pragma once
// A camera as captures see it: opened, asked for its formats, set to one, streamed, stopped.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/result.hpp"

namespace ruvovi {

enum class FrameFormat { Mjpeg, Yuyv, Nv12, Gray, RawRgb, RawBgr };

struct CameraFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t frame_rate = 0;
  FrameFormat format = FrameFormat::Mjpeg;
  bool operator==(const CameraFormat&) const = default;
};

// One frame as the camera delivered it: rows packed without padding.
struct CameraFrame {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  FrameFormat format = FrameFormat::Mjpeg;
};

// Errors are the camera layer's own texts. Used by one thread at a time.
class Camera {
 public:
  virtual ~Camera() = default;
  virtual Result<std::vector<CameraFormat>> compatible_formats() = 0;
  virtual Result<void> request_format(const CameraFormat& format) = 0;
  virtual Result<void> open_stream() = 0;
  // Fails when no frame comes within `limit`, and once the camera is gone.
  virtual Result<CameraFrame> read_frame(std::chrono::milliseconds limit) = 0;
  virtual void stop_stream() = 0;
};

// Opens the first camera of the machine.
using CameraOpener = std::function<Result<std::unique_ptr<Camera>>()>;

}  // namespace ruvovi
