#include "calls/media_permissions.hpp"

#include <array>

namespace ruvovi {
namespace calls {

enum class MediaPermissionKind { Microphone, Camera, Screen };

}  // namespace calls

namespace {

constexpr std::array<std::string_view, 3> kPermissionKindNames = {"microphone", "camera", "screen"};

}  // namespace

template <>
struct ArgDecoder<calls::MediaPermissionKind> {
  static Result<calls::MediaPermissionKind> decode(const Json& value) {
    RUVOVI_TRY(name, ArgDecoder<std::string>::decode(value));
    RUVOVI_TRY(index, variant_index(name, kPermissionKindNames));
    return static_cast<calls::MediaPermissionKind>(index);
  }
};

namespace calls {
namespace {

std::int32_t permission_state(MediaPermissionKind kind) {
  return kind == MediaPermissionKind::Screen ? 4 : 2;
}

asio::awaitable<Result<Answer>> request_permission(Invocation& invocation) {
  RUVOVI_CO_TRY(kind, invocation.args.required<MediaPermissionKind>("kind"));
  co_return Answer(Json(permission_state(kind)));
}

asio::awaitable<Result<Answer>> permission_status(Invocation&) {
  Json states = Json::array();
  for (std::size_t i = 0; i < kPermissionKindNames.size(); ++i)
    states.push_back(permission_state(static_cast<MediaPermissionKind>(i)));
  co_return Answer(std::move(states));
}

}  // namespace

CommandTable media_permission_rows() {
  CommandTable rows;
  rows.push_back(async_row("request_media_permission", request_permission));
  rows.push_back(async_row("media_permission_status", permission_status));
  return rows;
}

}  // namespace calls
}  // namespace ruvovi
