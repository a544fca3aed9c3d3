#pragma once
// The condensed form of one statistics object that call diagnostics show.
#include <optional>

#include "core/json.hpp"

namespace ruvovi::calls {

// Codec, inbound, outbound, media-source and playout objects only; other types give nothing.
// A member the report lacks counts as 0, false or ""; a float that is not finite is null.
std::optional<Json> summarize_rtc_stats(const Json& object);

}  // namespace ruvovi::calls
