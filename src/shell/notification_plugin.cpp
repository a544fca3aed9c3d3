#include "shell/plugin_commands.hpp"

namespace ruvovi {
namespace {

Result<Json> notify(ShellCore& core, const Args& args) {
  RUVOVI_TRY(title, args.required<std::string>("title"));
  RUVOVI_TRY(body, args.optional<std::string>("body"));
  auto shown = show_notification(core, title, body.value_or(""));
  if (!shown) return fail(std::move(shown).error());
  return Json(nullptr);
}

}  // namespace

PluginAnswer notification_plugin(ShellCore& core, std::string_view command, const Args& args) {
  if (command == "notify") return notify(core, args);
  if (command == "is_permission_granted") return Json(true);
  if (command == "request_permission") return Json("granted");
  return std::nullopt;
}

}  // namespace ruvovi
