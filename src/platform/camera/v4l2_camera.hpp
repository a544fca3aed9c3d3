#pragma once
// Cameras through V4L2: the first video node of `devices` that captures video.
#include <filesystem>
#include <memory>

#include "platform/camera/camera.hpp"

namespace ruvovi {

Result<std::unique_ptr<Camera>> open_first_v4l2_camera(
    const std::filesystem::path& devices = "/dev");

}  // namespace ruvovi
