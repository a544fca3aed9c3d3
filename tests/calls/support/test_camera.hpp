#pragma once
// A camera the test scripts through the Camera interface: its formats, its frames, a failure
// at any step, a stall, an open that waits, and unplugging.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/camera/camera.hpp"

namespace ruvovi::testing {

enum class CameraStep { Open, Formats, Request, Stream };

struct CameraScript {
  std::vector<CameraFormat> formats;
  std::optional<CameraStep> failing_step;  // fails with "test camera refused"
  // The bytes of every frame at the requested format; solid RGB grey-blue by default.
  std::function<std::vector<std::uint8_t>(const CameraFormat&)> frame;
};

// 640 x 480 and 1280 x 720 at 30 in the format given.
CameraScript two_size_camera(FrameFormat format = FrameFormat::Mjpeg);

// Frames of one colour as R, G, B bytes or an MJPEG; YUYV and NV12 frames are plain grey.
std::vector<std::uint8_t> solid_frame_bytes(const CameraFormat& format, std::uint8_t r,
                                            std::uint8_t g, std::uint8_t b);

class TestCamera : public std::enable_shared_from_this<TestCamera> {
 public:
  static std::shared_ptr<TestCamera> make(CameraScript script);

  CameraOpener opener();

  void unplug();                               // every later read fails
  void send(std::vector<std::uint8_t> bytes);  // the bytes of every later frame
  void stall();                                // reads wait for their limit, then fail
  void hold_opens();                           // opens wait until release_opens()
  void release_opens();

  int opens() const;
  int cameras_alive() const;  // opened and not yet released
  bool streaming() const;
  std::optional<CameraFormat> requested() const;
  std::vector<std::chrono::steady_clock::time_point> read_times() const;

 private:
  class Device;
  explicit TestCamera(CameraScript script) : script_(std::move(script)) {}

  CameraScript script_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool unplugged_ = false;
  bool stalled_ = false;
  bool holding_ = false;
  int opens_ = 0;
  int alive_ = 0;
  bool streaming_ = false;
  std::optional<CameraFormat> requested_;
  std::optional<std::vector<std::uint8_t>> sent_;
  std::vector<std::chrono::steady_clock::time_point> reads_;
};

}  // namespace ruvovi::testing
