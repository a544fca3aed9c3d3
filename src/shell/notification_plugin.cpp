#include "shell/interface_plugins.hpp"

namespace ruvovi {
namespace {

Result<Json> notify(Shell& shell, const Args& args) {
  RUVOVI_TRY(title, args.required<std::string>("title"));
  RUVOVI_TRY(body, args.optional<std::string>("body"));
  auto shown = shell.notify(title, body.value_or(""));
  if (!shown) return fail(std::move(shown).error());
  return Json(nullptr);
}

}  // namespace

PluginAnswer notification_plugin(Shell& shell, std::string_view command, const Args& args) {
  if (command == "notify") return notify(shell, args);
  if (command == "is_permission_granted") return Json(true);
  if (command == "request_permission") return Json("granted");
  return std::nullopt;
}

}  // namespace ruvovi
