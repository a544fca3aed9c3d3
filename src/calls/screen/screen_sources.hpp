#pragma once
// The screens and windows a capture may take, as the interface's picker lists them.
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/screen/desktop_capturer.hpp"

namespace ruvovi::calls {

inline constexpr std::string_view kScreenCaptureUnavailable = "screen-capture-unavailable";

struct ScreenSource {
  std::string id;  // the source id in decimal
  std::string title;
  ScreenKind kind = ScreenKind::Screen;
};

// Keys in the order id, title, kind.
OrderedJson screen_source_json(const ScreenSource& source);

// Every screen, then every window, on one connection to `display`.
Result<std::vector<ScreenSource>> list_screen_sources(const std::optional<std::string>& display);

}  // namespace ruvovi::calls
