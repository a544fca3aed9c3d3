#pragma once
// native_media_audio_level: a microphone's level from its own meter.
#include "core/command.hpp"

namespace ruvovi::calls {

CommandTable microphone_level_command_rows();

}  // namespace ruvovi::calls
