#pragma once
// The one window a page may open: the call window on the main page's own origin.
#include <optional>
#include <string>
#include <string_view>

#include "core/shell.hpp"

namespace ruvovi {

inline constexpr std::string_view kCallWindowLabel = "call-cameras";

// "/call-window.html" resolved against the main page's URL: its scheme and
// authority kept, its path, query and fragment dropped. Nothing for a URL that
// has no authority to resolve against.
std::optional<std::string> call_window_url(std::string_view main_url);

// The call window built for an accepted request.
WindowSpec call_window_spec(std::string url);

}  // namespace ruvovi
