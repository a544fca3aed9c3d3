#pragma once
// Whether a connection runs through a relay, from its statistics report.
#include "core/json.hpp"

namespace ruvovi::calls {

// True when an end of a selected candidate pair is a relay candidate.
bool is_relayed_connection(const Json& report);

}  // namespace ruvovi::calls
