#include "shell/plugin_access.hpp"
#include "shell/plugin_commands.hpp"

namespace ruvovi {

Result<AppWindow*> target_window(ShellCore& core, AppWindow& caller, const Args& args) {
  auto label = args.optional<std::string>("label");
  if (!label) return fail(std::move(label).error());
  if (!*label) return &caller;
  AppWindow* window = core.find(**label);
  if (!window) return fail("window not found");
  return window;
}

bool invoke_plugin(ShellCore& core, AppWindow& caller, Request& request) {
  std::string_view name = std::string_view(request.command).substr(kPluginPrefix.size());
  auto bar = name.find('|');
  if (bar == std::string_view::npos) return false;
  std::string_view plugin = name.substr(0, bar);
  std::string_view command = name.substr(bar + 1);
  Args args(request.command, request.payload, request.window_label);
  if (plugin == "dialog") {
    auto started = dialog_plugin(*core.shell, caller.label, command, args, request.responder);
    if (!started) return false;
    if (!*started) request.responder.reject(std::move(*started).error());
    return true;
  }
  PluginAnswer answer;
  if (plugin == "window") answer = window_plugin(core, caller, command, args);
  if (plugin == "webview") answer = webview_plugin(core, caller, command, args);
  if (plugin == "notification") answer = notification_plugin(*core.shell, command, args);
  if (!answer) return false;
  if (!*answer) return request.responder.reject(std::move(*answer).error());
  return request.responder.resolve(std::move(**answer));
}

}  // namespace ruvovi
