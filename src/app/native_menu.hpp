#pragma once
// The native menu bar: the shell's default menu with the program's own items,
// built again from scratch for every set of translated labels.
#include <array>
#include <optional>
#include <string>

#include "core/app.hpp"
#include "core/command.hpp"

namespace ruvovi {

inline constexpr std::size_t kNativeMenuLabelCount = 25;

// The 25 texts in field order (newProject, searchProject, reload, ...).
struct NativeMenuLabels {
  std::array<std::string, kNativeMenuLabelCount> texts;
};

template <>
struct ArgDecoder<NativeMenuLabels> {
  static Result<NativeMenuLabels> decode(const Json& value);
};

// The first top-level submenu titled exactly `title`, and its position among all entries.
Submenu* find_submenu_by_title(Menu& menu, std::string_view title);
std::optional<std::size_t> submenu_position_by_title(const Menu& menu, std::string_view title);

// The menu bar for these labels, from the shell's default menu.
Menu native_menu(Menu menu, const NativeMenuLabels& labels);
Result<void> build_native_menu(App& app, const NativeMenuLabels& labels);
Result<void> install_default_native_menu(App& app);

// set_native_menu_labels.
CommandTable native_menu_command_rows();

}  // namespace ruvovi
