// The webview plugin. A new window shows only pages of our origin, and never takes
// the label of an open window or of one of the application's own, since commands and
// the access list trust a window by its label.
#include <array>

#include "shell/app_origin.hpp"
#include "shell/plugin_commands.hpp"

namespace ruvovi {
namespace {

constexpr std::array<std::string_view, 3> kOwnLabels = {"main", "desktop-avatar", "call-cameras"};

Result<WindowSpec> spec_of(ShellCore& core, const Args& args) {
  WindowSpec spec;
  RUVOVI_TRY(label, args.required<std::string>("label"));
  RUVOVI_TRY(url, args.required<std::string>("url"));
  RUVOVI_TRY(title, args.optional<std::string>("title"));
  RUVOVI_TRY(width, args.optional<double>("width"));
  RUVOVI_TRY(height, args.optional<double>("height"));
  RUVOVI_TRY(visible, args.optional<bool>("visible"));
  if (core.find(label) || std::ranges::find(kOwnLabels, label) != kOwnLabels.end())
    return fail("a window with label `" + label + "` already exists");
  // A URL with a scheme of its own ("data:", "http:") must be ours outright.
  bool own_scheme = url.find(':') < url.find_first_of("/?#");
  if (own_scheme ? !is_app_origin_url(url) : !is_app_origin_url(app_url(url)))
    return fail("URL non consentito");
  spec.label = label;
  spec.url = url;
  spec.title = title.value_or("");
  spec.size = {width.value_or(spec.size.width), height.value_or(spec.size.height)};
  spec.visible = visible.value_or(true);
  return spec;
}

Result<Json> create_webview_window(ShellCore& core, const Args& args) {
  RUVOVI_TRY(spec, spec_of(core, args));
  RUVOVI_TRY(x, args.optional<double>("x"));
  RUVOVI_TRY(y, args.optional<double>("y"));
  // Placed before it is shown, so it never appears elsewhere first.
  bool visible = std::exchange(spec.visible, false);
  RUVOVI_TRY(window, build_window(core, spec, nullptr));
  if (x && y) gtk_window_move(window->window, static_cast<int>(*x), static_cast<int>(*y));
  if (visible) gtk_widget_show(GTK_WIDGET(window->window));
  return Json(nullptr);
}

Json all_webviews(ShellCore& core) {
  Json out = Json::array();
  for (const auto& [label, window] : core.windows)
    out.push_back({{"label", label}, {"windowLabel", label}});
  return out;
}

Result<Json> toggle_devtools(ShellCore& core, AppWindow& caller, const Args& args) {
  RUVOVI_TRY(window, target_window(core, caller, args));
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(window->view);
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return Json(nullptr);
}

}  // namespace

PluginAnswer webview_plugin(ShellCore& core, AppWindow& caller, std::string_view command,
                            const Args& args) {
  if (command == "create_webview_window") return create_webview_window(core, args);
  if (command == "get_all_webviews") return all_webviews(core);
  if (command == "internal_toggle_devtools") return toggle_devtools(core, caller, args);
  return std::nullopt;
}

}  // namespace ruvovi
