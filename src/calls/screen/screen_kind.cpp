#include "calls/screen/screen_kind.hpp"

#include <array>

namespace ruvovi {
namespace {

constexpr std::array<std::string_view, 2> kScreenKindNames = {"screen", "window"};

Result<ScreenKind> kind_named(const std::string& name) {
  RUVOVI_TRY(index, variant_index(name, kScreenKindNames));
  return static_cast<ScreenKind>(index);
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
