// The window plugin: operations take logical pixels; queries answer physical ones.
// X11 has no window shadow or title-bar style to set: those succeed and do nothing.
#include <functional>
#include <map>

#include "shell/plugin_commands.hpp"

namespace ruvovi {
namespace {

using Operation = std::function<Result<Json>(AppWindow&, const Args&)>;

Result<Json> done() { return Json(nullptr); }

double scale_of(AppWindow& window) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window.window));
}

GdkWindowState state_of(AppWindow& window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

Json size_json(AppWindow& window, int width, int height) {
  double scale = scale_of(window);
  return Json{{"width", width * scale}, {"height", height * scale}};
}

Json position_json(AppWindow& window, int x, int y) {
  double scale = scale_of(window);
  return Json{{"x", x * scale}, {"y", y * scale}};
}

Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return Json(nullptr);
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", {{"width", area.width * scale}, {"height", area.height * scale}}},
              {"position", {{"x", area.x * scale}, {"y", area.y * scale}}},
              {"scaleFactor", scale}};
}

GdkMonitor* monitor_of(AppWindow& window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.window));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.window));
  return gdk ? gdk_display_get_monitor_at_window(display, gdk)
             : gdk_display_get_primary_monitor(display);
}

Result<Size> size_arg(const Args& args) {
  RUVOVI_TRY(width, args.required<double>("width"));
  RUVOVI_TRY(height, args.required<double>("height"));
  return Size{width, height};
}

// A size limit; without a width it is lifted.
Operation limit(std::optional<Size> AppWindow::*field) {
  return [field](AppWindow& window, const Args& args) -> Result<Json> {
    RUVOVI_TRY(width, args.lookup("width"));
    if (width) {
      RUVOVI_TRY(size, size_arg(args));
      window.*field = size;
    } else {
      window.*field = std::nullopt;
    }
    apply_size_limits(window);
    return done();
  };
}

Operation flag(void (*set)(GtkWindow*, gboolean)) {
  return [set](AppWindow& window, const Args& args) -> Result<Json> {
    RUVOVI_TRY(value, args.required<bool>("value"));
    set(window.window, value);
    return done();
  };
}

Operation simple(void (*act)(GtkWindow*)) {
  return [act](AppWindow& window, const Args&) -> Result<Json> {
    act(window.window);
    return done();
  };
}

Operation query(std::function<Json(AppWindow&)> read) {
  return [read = std::move(read)](AppWindow& window, const Args&) -> Result<Json> {
    return read(window);
  };
}

Result<Json> ignore_cursor_events(AppWindow& window, const Args& args) {
  RUVOVI_TRY(value, args.required<bool>("value"));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.window));
  if (!gdk) return done();
  if (value) {
    cairo_region_t* nothing = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, nothing, 0, 0);
    cairo_region_destroy(nothing);
  } else {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  }
  return done();
}

Result<Json> set_size(AppWindow& window, const Args& args) {
  RUVOVI_TRY(size, size_arg(args));
  gtk_window_resize(window.window, static_cast<int>(size.width), static_cast<int>(size.height));
  return done();
}

Result<Json> set_position(AppWindow& window, const Args& args) {
  RUVOVI_TRY(x, args.required<double>("x"));
  RUVOVI_TRY(y, args.required<double>("y"));
  gtk_window_move(window.window, static_cast<int>(x), static_cast<int>(y));
  return done();
}

Result<Json> center(AppWindow& window, const Args&) {
  GdkMonitor* monitor = monitor_of(window);
  if (!monitor) return done();
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0;
  int height = 0;
  gtk_window_get_size(window.window, &width, &height);
  gtk_window_move(window.window, area.x + (area.width - width) / 2,
                  area.y + (area.height - height) / 2);
  return done();
}

// Starts a move or resize drag at the pointer, as the window manager's own would.
void begin_drag(AppWindow& window, std::optional<GdkWindowEdge> edge) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  if (edge) {
    gtk_window_begin_resize_drag(window.window, *edge, 1, x, y, GDK_CURRENT_TIME);
  } else {
    gtk_window_begin_move_drag(window.window, 1, x, y, GDK_CURRENT_TIME);
  }
}

Result<Json> start_resize_dragging(AppWindow& window, const Args& args) {
  static const std::map<std::string, GdkWindowEdge, std::less<>> kEdges = {
      {"North", GDK_WINDOW_EDGE_NORTH},
      {"South", GDK_WINDOW_EDGE_SOUTH},
      {"East", GDK_WINDOW_EDGE_EAST},
      {"West", GDK_WINDOW_EDGE_WEST},
      {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST},
      {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
      {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
      {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
  };
  RUVOVI_TRY(value, args.required<std::string>("value"));
  auto edge = kEdges.find(value);
  if (edge == kEdges.end()) return fail(args.wrap("value", "unknown direction " + value));
  begin_drag(window, edge->second);
  return done();
}

void toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

Json all_windows(ShellCore& core) {
  Json labels = Json::array();
  for (const auto& [label, window] : core.windows) labels.push_back(label);
  return labels;
}

Json monitors(AppWindow& window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.window));
  Json out = Json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  return out;
}

const std::map<std::string, Operation, std::less<>>& operations() {
  auto gtk_show = [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); };
  auto gtk_hide = [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); };
  auto nothing = [](AppWindow&, const Args&) { return done(); };
  static const std::map<std::string, Operation, std::less<>> table = {
      {"show", simple(gtk_show)},
      {"hide", simple(gtk_hide)},
      {"set_focus", simple(gtk_window_present)},
      {"set_size", set_size},
      {"set_min_size", limit(&AppWindow::min_size)},
      {"set_max_size", limit(&AppWindow::max_size)},
      {"set_position", set_position},
      {"set_resizable", flag(gtk_window_set_resizable)},
      {"start_dragging",
       [](AppWindow& w, const Args&) {
         begin_drag(w, std::nullopt);
         return done();
       }},
      {"start_resize_dragging", start_resize_dragging},
      {"center", center},
      {"close",
       [](AppWindow& w, const Args&) {
         close_window_request(w);
         return done();
       }},
      {"maximize", simple(gtk_window_maximize)},
      {"unmaximize", simple(gtk_window_unmaximize)},
      {"toggle_maximize", simple(toggle_maximize)},
      {"unminimize", simple(gtk_window_deiconify)},
      {"set_always_on_top", flag(gtk_window_set_keep_above)},
      {"set_decorations", flag(gtk_window_set_decorated)},
      {"set_shadow", nothing},
      {"set_title_bar_style", nothing},
      {"set_ignore_cursor_events", ignore_cursor_events},
      {"scale_factor", query([](AppWindow& w) { return Json(scale_of(w)); })},
      {"inner_position", query([](AppWindow& w) {
         int x = 0, y = 0;
         if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window)))
           gdk_window_get_origin(gdk, &x, &y);
         return position_json(w, x, y);
       })},
      {"outer_position", query([](AppWindow& w) {
         int x = 0, y = 0;
         gtk_window_get_position(w.window, &x, &y);
         return position_json(w, x, y);
       })},
      {"inner_size", query([](AppWindow& w) {
         int width = 0, height = 0;
         gtk_window_get_size(w.window, &width, &height);
         return size_json(w, width, height);
       })},
      {"outer_size", query([](AppWindow& w) {
         GdkRectangle frame{};
         if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window)))
           gdk_window_get_frame_extents(gdk, &frame);
         return size_json(w, frame.width, frame.height);
       })},
      {"is_fullscreen",
       query([](AppWindow& w) { return Json((state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0); })},
      {"is_minimized",
       query([](AppWindow& w) { return Json((state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0); })},
      {"is_maximized",
       query([](AppWindow& w) { return Json(gtk_window_is_maximized(w.window) != FALSE); })},
      {"is_focused",
       query([](AppWindow& w) { return Json(gtk_window_is_active(w.window) != FALSE); })},
      {"is_decorated",
       query([](AppWindow& w) { return Json(gtk_window_get_decorated(w.window) != FALSE); })},
      {"is_resizable",
       query([](AppWindow& w) { return Json(gtk_window_get_resizable(w.window) != FALSE); })},
      {"is_visible", query([](AppWindow& w) {
         return Json(gtk_widget_get_visible(GTK_WIDGET(w.window)) != FALSE);
       })},
      {"title", query([](AppWindow& w) {
         const char* title = gtk_window_get_title(w.window);
         return Json(title ? title : "");
       })},
      {"current_monitor", query([](AppWindow& w) { return monitor_json(monitor_of(w)); })},
      {"primary_monitor", query([](AppWindow& w) {
         return monitor_json(
             gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(w.window))));
       })},
      {"available_monitors", query(monitors)},
  };
  return table;
}

}  // namespace

PluginAnswer window_plugin(ShellCore& core, AppWindow& caller, std::string_view command,
                           const Args& args) {
  if (command == "get_all_windows") return all_windows(core);
  auto operation = operations().find(command);
  if (operation == operations().end()) return std::nullopt;
  RUVOVI_TRY(window, target_window(core, caller, args));
  return operation->second(*window, args);
}

}  // namespace ruvovi
