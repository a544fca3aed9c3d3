#pragma once
// Whether a connection's selected candidate pair runs through a relay, from its statistics.
#include "core/json.hpp"

namespace ruvovi::calls {

bool selected_pair_is_relayed(const Json& report);

}  // namespace ruvovi::calls
