#pragma once
#include "core/command.hpp"

namespace ruvovi::calls {

// native_media_capture: the microphone, the camera, or both, as registered tracks.
CommandTable capture_command_rows();

}  // namespace ruvovi::calls
