#pragma once
#include "core/command.hpp"

namespace ruvovi::testing {

// Test only: "e2e_test_camera" makes captures open a scripted camera of 640 x 480 and
// 1280 x 720 at 30, whose Motion-JPEG frames are one colour (40, 90, 200).
CommandRow test_camera_row();

}  // namespace ruvovi::testing
