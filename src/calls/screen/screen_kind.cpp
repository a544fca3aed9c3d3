#include "calls/screen/screen_kind.hpp"

namespace ruvovi {
namespace {

Result<ScreenKind> kind_named(const std::string& name) {
  if (name == "screen") return ScreenKind::Screen;
  if (name == "window") return ScreenKind::Window;
  return fail("unknown variant `" + name + "`, expected `screen` or `window`");
}

}  // namespace

std::string_view screen_kind_text(ScreenKind kind) {
  return kind == ScreenKind::Screen ? "screen" : "window";
}

Result<ScreenKind> ArgDecoder<ScreenKind>::decode(const Json& value) {
  if (value.is_string()) return kind_named(value.get<std::string>());
  if (!value.is_object()) return fail(invalid_type(value, "string or map"));
  if (value.size() != 1) return fail(invalid_value(value, "map with a single key"));
  const auto member = value.begin();
  RUVOVI_TRY(kind, kind_named(member.key()));
  if (!member->is_null()) return fail(invalid_type(*member, "unit"));
  return kind;
}

}  // namespace ruvovi
