#pragma once
// The shell-independent model of a menu bar or tray menu.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ruvovi {

struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
  std::optional<std::string> accelerator;  // "CmdOrCtrl+N", "Alt+CmdOrCtrl+I"
};

struct MenuSeparator {};

enum class PredefinedItem {
  CloseWindow,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  Maximize,
  About
};

struct MenuEntry;

struct Submenu {
  std::string title;
  bool enabled = true;
  std::vector<MenuEntry> entries;
};

struct MenuEntry {
  std::variant<MenuItem, MenuSeparator, PredefinedItem, Submenu> value;
};

struct Menu {
  std::vector<MenuEntry> entries;
};

}  // namespace ruvovi
