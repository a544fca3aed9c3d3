#pragma once
// JSON from outside the process (a page's arguments, engine lines, a second
// launch's message): parsed with a fixed nesting limit, so that nothing copied,
// dumped or destroyed later can recurse deep enough to overflow the stack. An escape
// of half a surrogate pair without its other half reads as U+FFFD.
#include <cstddef>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace ruvovi {

inline constexpr std::size_t kOutsideJsonDepthLimit = 512;

// The value, or "not valid JSON" / "nested deeper than 512 levels".
Result<Json> parse_outside_json(std::string_view text);

// Whether the brackets outside strings nest at most `limit` deep in the whole text, also past
// where the parser stops reading: the check parse_outside_json() makes first.
bool nested_within(std::string_view text, std::size_t limit);

}  // namespace ruvovi
