#include "shell/default_menu.hpp"

namespace ruvovi {
namespace {

MenuEntry predefined(PredefinedItem item) { return {item}; }

MenuEntry submenu(std::string title, std::vector<MenuEntry> entries) {
  return {Submenu{std::move(title), true, std::move(entries)}};
}

}  // namespace

Menu default_menu_model() {
  using enum PredefinedItem;
  Menu menu;
  menu.entries.push_back(submenu("File", {predefined(CloseWindow), predefined(Quit)}));
  menu.entries.push_back(submenu("Edit", {predefined(Undo),
                                          predefined(Redo),
                                          {MenuSeparator{}},
                                          predefined(Cut),
                                          predefined(Copy),
                                          predefined(Paste),
                                          predefined(SelectAll)}));
  menu.entries.push_back(
      submenu("Window", {predefined(Minimize), predefined(Maximize), predefined(CloseWindow)}));
  menu.entries.push_back(submenu("Help", {predefined(About)}));
  return menu;
}

}  // namespace ruvovi
