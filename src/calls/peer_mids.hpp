#pragma once
// Which media id the negotiation gave each send slot.
#include <string>

#include "calls/native_calls.hpp"
#include "core/json.hpp"

namespace ruvovi::calls {

// Slot name -> mid, for slots whose track goes out on a sending transceiver with a mid.
Result<Json> native_peer_mids(NativeCalls& calls, const std::string& id);

}  // namespace ruvovi::calls
