#pragma once
#include <string_view>

namespace ruvovi {

// The page side of the bridge (`window.__RUVOVI__`), injected at document start
// into top-level pages of the application's origin.
std::string_view bridge_script();

}  // namespace ruvovi
