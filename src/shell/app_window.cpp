#include "shell/app_origin.hpp"
#include "shell/shell_core.hpp"

namespace ruvovi {
namespace {

WebKitWebView* new_webview(ShellCore& core, WebKitWebView* related) {
  if (related) return WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(related));
  // One user-content manager per webview, holding the bridge for pages of our origin.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  add_bridge(core, content);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core.context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  return view;
}

void make_transparent(GtkWindow* window, WebKitWebView* view) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
  if (!visual || !gdk_screen_is_composited(screen)) return;  // no compositor: stay opaque
  gtk_widget_set_visual(GTK_WIDGET(window), visual);
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* window = static_cast<AppWindow*>(data);
  ShellCore& core = *window->core;
  core.payloads.drop_for(window->label);
  auto it = core.windows.find(window->label);
  if (it != core.windows.end() && it->second.get() == window) core.windows.erase(it);
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<AppWindow*>(data);
  ShellCore& core = *window->core;
  if (core.handlers.close_requested && core.handlers.close_requested(window->label)) return TRUE;
  return FALSE;
}

}  // namespace

AppWindow* ShellCore::find(std::string_view label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

AppWindow* ShellCore::find(WebKitWebView* view) {
  for (auto& [label, window] : windows) {
    if (window->view == view) return window.get();
  }
  return nullptr;
}

Result<AppWindow*> build_window(ShellCore& core, const WindowSpec& spec, WebKitWebView* related) {
  if (spec.label.empty()) return fail("a window needs a label");
  if (core.find(spec.label)) return fail("a window with label `" + spec.label + "` already exists");

  auto owned = std::make_unique<AppWindow>();
  AppWindow& window = *owned;
  window.core = &core;
  window.label = spec.label;
  window.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  window.view = new_webview(core, related);
  window.box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  window.accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(window.window, window.accelerators);
  g_object_unref(window.accelerators);
  window.shows_app_menu = spec.menu_bar && spec.decorations;

  GtkWindow* gtk_window = window.window;
  gtk_window_set_title(gtk_window, spec.title.c_str());
  gtk_window_set_default_size(gtk_window, static_cast<int>(spec.size.width),
                              static_cast<int>(spec.size.height));
  window.min_size = spec.min_size;
  window.max_size = spec.max_size;
  apply_size_limits(window);
  gtk_window_set_resizable(gtk_window, spec.resizable);
  gtk_window_set_decorated(gtk_window, spec.decorations);
  gtk_window_set_keep_above(gtk_window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(gtk_window, spec.skip_taskbar);
  gtk_window_set_focus_on_map(gtk_window, spec.focused);
  if (spec.all_workspaces) gtk_window_stick(gtk_window);
  if (core.options.icon) {
    if (auto icon = new_pixbuf(*core.options.icon)) {
      gtk_window_set_icon(gtk_window, *icon);
      g_object_unref(*icon);
    }
  }
  if (spec.transparent) make_transparent(gtk_window, window.view);

  gtk_box_pack_end(window.box, GTK_WIDGET(window.view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(window.box));
  gtk_widget_show_all(GTK_WIDGET(window.box));
  if (window.shows_app_menu && core.app_menu) install_menu_bar(window, *core.app_menu);

  g_signal_connect(gtk_window, "delete-event", G_CALLBACK(on_delete_event), &window);
  g_signal_connect(gtk_window, "destroy", G_CALLBACK(on_window_destroyed), &window);
  connect_webview_signals(window);
  core.windows.emplace(spec.label, std::move(owned));

  // A page-opened window is loaded by WebKit itself and shown when it is ready.
  if (related) {
    window.shown_when_ready = spec.visible;
  } else {
    webkit_web_view_load_uri(window.view, app_url(spec.url).c_str());
    if (spec.visible) gtk_widget_show(GTK_WIDGET(gtk_window));
  }
  return &window;
}

void apply_size_limits(AppWindow& window) {
  GdkGeometry geometry{};
  int hints = 0;
  if (window.min_size) {
    geometry.min_width = static_cast<int>(window.min_size->width);
    geometry.min_height = static_cast<int>(window.min_size->height);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (window.max_size) {
    geometry.max_width = static_cast<int>(window.max_size->width);
    geometry.max_height = static_cast<int>(window.max_size->height);
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(window.window, nullptr, &geometry,
                                static_cast<GdkWindowHints>(hints));
}

void apply_window_op(AppWindow& window, WindowOp op) {
  GtkWindow* gtk_window = window.window;
  switch (op) {
    case WindowOp::Show:
      gtk_widget_show(GTK_WIDGET(gtk_window));
      break;
    case WindowOp::Hide:
      gtk_widget_hide(GTK_WIDGET(gtk_window));
      break;
    case WindowOp::Focus:
      gtk_window_present(gtk_window);
      break;
    case WindowOp::Unminimize:
      gtk_window_deiconify(gtk_window);
      break;
    case WindowOp::Destroy:
      gtk_widget_destroy(GTK_WIDGET(gtk_window));  // the destroy handler forgets the window
      break;
    case WindowOp::Reload:
      webkit_web_view_reload(window.view);
      break;
    case WindowOp::OpenDevtools:
      webkit_web_inspector_show(webkit_web_view_get_inspector(window.view));
      break;
  }
}

void install_menu_bar(AppWindow& window, const Menu& menu) {
  if (window.menu_bar) gtk_widget_destroy(window.menu_bar);
  window.menu_bar = gtk_menu_bar_new();
  fill_menu_shell(*window.core, GTK_MENU_SHELL(window.menu_bar), menu.entries, &window,
                  window.accelerators, false);
  gtk_box_pack_start(window.box, window.menu_bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(window.box, window.menu_bar, 0);
  gtk_widget_show_all(window.menu_bar);
}

void close_window_request(AppWindow& window) { gtk_window_close(window.window); }

}  // namespace ruvovi
