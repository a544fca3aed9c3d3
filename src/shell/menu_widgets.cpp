#include "shell/accelerator.hpp"
#include "shell/shell_core.hpp"

namespace ruvovi {
namespace {

struct MenuAction {
  ShellCore* core;
  std::string window_label;  // empty for the tray
  std::string id;
  std::optional<PredefinedItem> predefined;
  bool tray;
};

struct PredefinedLook {
  const char* label;
  const char* accelerator;
};

PredefinedLook look_of(PredefinedItem item) {
  switch (item) {
    case PredefinedItem::CloseWindow:
      return {"Close", "<Control>w"};
    case PredefinedItem::Quit:
      return {"Quit", "<Control>q"};
    case PredefinedItem::Undo:
      return {"Undo", nullptr};
    case PredefinedItem::Redo:
      return {"Redo", nullptr};
    case PredefinedItem::Cut:
      return {"Cut", nullptr};
    case PredefinedItem::Copy:
      return {"Copy", nullptr};
    case PredefinedItem::Paste:
      return {"Paste", nullptr};
    case PredefinedItem::SelectAll:
      return {"Select All", nullptr};
    case PredefinedItem::Minimize:
      return {"Minimize", nullptr};
    case PredefinedItem::Maximize:
      return {"Maximize", nullptr};
    case PredefinedItem::About:
      return {"About", nullptr};
  }
  return {"", nullptr};
}

// The editing commands go to the page of the menu's window.
const char* editing_command(PredefinedItem item) {
  switch (item) {
    case PredefinedItem::Undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case PredefinedItem::Redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case PredefinedItem::Cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case PredefinedItem::Copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case PredefinedItem::Paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case PredefinedItem::SelectAll:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default:
      return nullptr;
  }
}

void run_predefined(ShellCore& core, AppWindow* window, PredefinedItem item) {
  if (item == PredefinedItem::Quit) return request_exit(core, 0);
  if (item == PredefinedItem::About) {
    gtk_show_about_dialog(window ? window->window : nullptr, "program-name",
                          core.options.product_name.c_str(), "version",
                          core.options.version.c_str(), nullptr);
    return;
  }
  if (!window) return;
  if (const char* command = editing_command(item))
    return webkit_web_view_execute_editing_command(window->view, command);
  switch (item) {
    case PredefinedItem::CloseWindow:
      return close_window_request(*window);
    case PredefinedItem::Minimize:
      return gtk_window_iconify(window->window);
    case PredefinedItem::Maximize:
      if (gtk_window_is_maximized(window->window)) return gtk_window_unmaximize(window->window);
      return gtk_window_maximize(window->window);
    default:
      return;
  }
}

void on_activate(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<MenuAction*>(data);
  ShellCore& core = *action->core;
  if (action->predefined)
    return run_predefined(core, core.find(action->window_label), *action->predefined);
  // A tray click reaches the tray's handler first, then the application's menu handler;
  // the id is a copy, as a handler may replace the menu that owns the action.
  const std::string id = action->id;
  if (action->tray && core.handlers.tray_menu_event) core.handlers.tray_menu_event(id);
  if (core.handlers.menu_event) core.handlers.menu_event(id);
}

void connect_action(GtkWidget* item, MenuAction action) {
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_activate), new MenuAction(std::move(action)),
      [](gpointer data, GClosure*) { delete static_cast<MenuAction*>(data); },
      static_cast<GConnectFlags>(0));
}

void add_accelerator(GtkWidget* item, GtkAccelGroup* accelerators, const char* gtk_text) {
  if (!accelerators || !gtk_text) return;
  guint key = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(gtk_text, &key, &modifiers);
  if (key != 0)
    gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
}

}  // namespace

void fill_menu_shell(ShellCore& core, GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                     AppWindow* window, GtkAccelGroup* accelerators, bool tray) {
  const std::string window_label = window ? window->label : std::string();
  for (const auto& entry : entries) {
    GtkWidget* widget = nullptr;
    if (const auto* item = std::get_if<MenuItem>(&entry.value)) {
      widget = gtk_menu_item_new_with_label(item->label.c_str());
      gtk_widget_set_sensitive(widget, item->enabled);
      if (item->accelerator) {
        if (auto text = gtk_accelerator_text(*item->accelerator))
          add_accelerator(widget, accelerators, text->c_str());
      }
      connect_action(widget, {&core, window_label, item->id, std::nullopt, tray});
    } else if (std::holds_alternative<MenuSeparator>(entry.value)) {
      widget = gtk_separator_menu_item_new();
    } else if (const auto* predefined = std::get_if<PredefinedItem>(&entry.value)) {
      auto look = look_of(*predefined);
      std::string label = look.label;
      if (*predefined == PredefinedItem::About) label += " " + core.options.product_name;
      widget = gtk_menu_item_new_with_label(label.c_str());
      add_accelerator(widget, accelerators, look.accelerator);
      connect_action(widget, {&core, window_label, {}, *predefined, tray});
    } else {
      const auto& submenu = std::get<Submenu>(entry.value);
      widget = gtk_menu_item_new_with_label(submenu.title.c_str());
      gtk_widget_set_sensitive(widget, submenu.enabled);
      GtkWidget* inner = gtk_menu_new();
      if (accelerators) gtk_menu_set_accel_group(GTK_MENU(inner), accelerators);
      fill_menu_shell(core, GTK_MENU_SHELL(inner), submenu.entries, window, accelerators, tray);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), inner);
    }
    gtk_menu_shell_append(shell, widget);
  }
}

}  // namespace ruvovi
