#pragma once
// ScreenKind as commands exchange it: "screen" or "window", or {"screen": null} and
// {"window": null}.
#include <string_view>

#include "core/decode.hpp"
#include "platform/screen/desktop_capturer.hpp"

namespace ruvovi {

std::string_view screen_kind_text(ScreenKind kind);

template <>
struct ArgDecoder<ScreenKind> {
  static Result<ScreenKind> decode(const Json& value);
};

}  // namespace ruvovi
