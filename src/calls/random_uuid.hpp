#pragma once
// Ids made here come from the same generator as the WebRTC layer's.
#include "calls/rtc/random_uuid.hpp"

namespace ruvovi::calls {

using rtc::random_uuid;

}  // namespace ruvovi::calls
