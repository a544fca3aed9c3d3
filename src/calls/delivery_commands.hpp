#pragma once
#include "core/command.hpp"

namespace ruvovi::calls {

// The rows of the bitrate, candidate, relay and outbound-wait commands of a peer.
CommandTable delivery_command_rows();

}  // namespace ruvovi::calls
