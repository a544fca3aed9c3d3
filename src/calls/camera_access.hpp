#pragma once
// Which camera captures open and how long they wait for it; tests put in their own.
#include <chrono>
#include <mutex>

#include "platform/camera/camera.hpp"

namespace ruvovi::calls {

struct CameraSettings {
  CameraOpener open;
  std::chrono::milliseconds start_wait{15'000};  // for the capture thread's start report
  std::chrono::milliseconds read_limit{2'000};   // for each frame
};

// The first V4L2 camera and the limits above.
CameraSettings system_camera_settings();

class CameraAccess {
 public:
  CameraSettings get() const {
    std::lock_guard lock(mutex_);
    return settings_;
  }
  void set(CameraSettings settings) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
  }

 private:
  mutable std::mutex mutex_;
  CameraSettings settings_ = system_camera_settings();
};

}  // namespace ruvovi::calls
