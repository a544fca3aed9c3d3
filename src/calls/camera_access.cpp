#include "calls/camera_access.hpp"

#include "platform/camera/v4l2_camera.hpp"

namespace ruvovi::calls {

CameraSettings system_camera_settings() {
  return {[] { return open_first_v4l2_camera(); }};
}

}  // namespace ruvovi::calls
