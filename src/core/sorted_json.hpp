#pragma once
// Outside JSON turned straight into the text the system writes for it, without
// building the value: a hot path's shortcut for parse_outside_json() and dump().
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/outside_json.hpp"

namespace ruvovi {

// Exactly `json_text(*parse_outside_json(text))`: no white space, object keys sorted
// by their bytes (the last of equal keys kept), strings escaped as nlohmann writes
// them, numbers as it prints them; nothing when parse_outside_json() fails. A value
// that sits inside another one is read with the depth left for it.
std::optional<std::string> sorted_json_text(std::string_view text,
                                            std::size_t depth_limit = kOutsideJsonDepthLimit);

}  // namespace ruvovi
