#include "app/app_context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/app_icon.hpp"

namespace ruvovi {
namespace {

WindowSpec main_window_spec() {
  WindowSpec spec;
  spec.label = "main";
  spec.url = "index.html";
  spec.title = "Rovidarari Ruvovi";
  spec.size = {1440, 900};
  spec.min_size = Size{700, 600};
  spec.visible = false;
  spec.transparent = true;
  return spec;
}

// Defaults every application window gets: paths, events, app information,
// images, resources, menus, tray, window and webview queries, devtools toggle.
const std::vector<std::string> kDefaultFamilies = {
    "plugin:path|",      "plugin:event|", "plugin:app|",  "plugin:image|",
    "plugin:resources|", "plugin:menu|",  "plugin:tray|",
};
const std::vector<std::string> kWindowQueries = {
    "plugin:window|get_all_windows",
    "plugin:window|scale_factor",
    "plugin:window|inner_position",
    "plugin:window|outer_position",
    "plugin:window|inner_size",
    "plugin:window|outer_size",
    "plugin:window|is_fullscreen",
    "plugin:window|is_minimized",
    "plugin:window|is_maximized",
    "plugin:window|is_focused",
    "plugin:window|is_decorated",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|title",
    "plugin:window|current_monitor",
    "plugin:window|primary_monitor",
    "plugin:window|available_monitors",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
};

std::vector<std::string> window_ops(std::initializer_list<const char*> names) {
  std::vector<std::string> out;
  for (const char* name : names) out.push_back(std::string("plugin:window|") + name);
  return out;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

const WindowSpec* AppContext::window(std::string_view label) const {
  for (const auto& spec : windows) {
    if (spec.label == label) return &spec;
  }
  return nullptr;
}

bool AppContext::allows(std::string_view window_label, std::string_view command) const {
  auto covers = [&](const std::string& pattern) {
    if (pattern.ends_with('*'))
      return window_label.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1));
    return window_label == pattern;
  };
  for (const auto& grant : access) {
    bool window_ok = false;
    for (const auto& pattern : grant.windows) window_ok = window_ok || covers(pattern);
    if (!window_ok) continue;
    for (const auto& name : grant.commands) {
      if (name == command) return true;
    }
    for (const auto& prefix : grant.command_prefixes) {
      if (command.starts_with(prefix)) return true;
    }
  }
  return false;
}

AppContext generate_app_context() {
  AppContext context;
  context.product_name = "Rovidarari Ruvovi";
  context.version = RUVOVI_VERSION;
  context.identifier = "com.rovidarari.ruvovi";
  context.icon = draw_app_icon();
  context.windows.push_back(main_window_spec());

  AccessGrant app_windows;
  app_windows.windows = {"main", "board-*", "call-cameras"};
  app_windows.command_prefixes =
      joined(kDefaultFamilies, {"plugin:dialog|", "plugin:notification|"});
  app_windows.commands = joined(kWindowQueries, joined(window_ops({"show",
                                                                   "hide",
                                                                   "set_focus",
                                                                   "set_size",
                                                                   "set_min_size",
                                                                   "set_position",
                                                                   "set_resizable",
                                                                   "start_dragging",
                                                                   "start_resize_dragging",
                                                                   "center",
                                                                   "close",
                                                                   "maximize",
                                                                   "unmaximize",
                                                                   "toggle_maximize",
                                                                   "unminimize",
                                                                   "set_always_on_top",
                                                                   "set_decorations",
                                                                   "set_shadow",
                                                                   "set_title_bar_style",
                                                                   "set_ignore_cursor_events"}),
                                                       {"plugin:webview|create_webview_window"}));
  context.access.push_back(app_windows);

  AccessGrant mascot;
  mascot.windows = {"desktop-avatar"};
  mascot.command_prefixes = kDefaultFamilies;
  mascot.commands = joined(
      kWindowQueries,
      window_ops({"show", "hide", "set_focus", "set_size", "set_min_size", "set_max_size",
                  "set_position", "set_resizable", "start_dragging", "start_resize_dragging"}));
  context.access.push_back(mascot);
  return context;
}

AppContext build_app_context_on_large_stack() {
  struct Job {
    std::optional<AppContext> context;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  auto body = [](void* raw) -> void* {
    auto* job = static_cast<Job*>(raw);
    try {
      job->context = generate_app_context();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the generated application context failed during its creation: %s\n",
                   e.what());
      std::exit(101);
    }
    return nullptr;
  };
  int rc = pthread_create(&thread, &attributes, body, &job);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

}  // namespace ruvovi
