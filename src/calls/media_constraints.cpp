#include "calls/media_constraints.hpp"

#include <algorithm>
#include <optional>

namespace ruvovi::calls {
namespace {

constexpr MediaConstraints kScreenDefaults{1920, 1080, 15};

std::optional<std::uint64_t> non_negative_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return std::uint64_t(value.get<std::int64_t>());
  return std::nullopt;
}

// The member itself, else its "max", else its "ideal"; clamped to 2 ... `highest`.
std::optional<std::uint32_t> member_value(const Json& json, const char* name,
                                          std::uint32_t highest) {
  if (!json.is_object() || !json.contains(name)) return std::nullopt;
  const Json& member = json[name];
  std::optional<std::uint64_t> value = non_negative_integer(member);
  for (const char* inner : {"max", "ideal"}) {
    if (value || !member.is_object() || !member.contains(inner)) continue;
    value = non_negative_integer(member[inner]);
  }
  if (!value) return std::nullopt;
  if (*value < 3) return 2;
  return std::uint32_t(std::min<std::uint64_t>(*value, highest));
}

}  // namespace

MediaConstraints merge_media_constraints(const Json& json, MediaConstraints current) {
  return {member_value(json, "width", 3840).value_or(current.width),
          member_value(json, "height", 2160).value_or(current.height),
          member_value(json, "frameRate", 60).value_or(current.frame_rate)};
}

MediaConstraints parse_media_constraints(const Json& json, CaptureKind kind) {
  return merge_media_constraints(json,
                                 kind == CaptureKind::Screen ? kScreenDefaults : kCameraDefaults);
}

}  // namespace ruvovi::calls
