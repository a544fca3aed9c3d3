#pragma once
#include "core/command.hpp"

namespace ruvovi::calls {

// request_media_permission and media_permission_status: fixed states, nothing asked.
CommandTable media_permission_rows();

}  // namespace ruvovi::calls
