#include "app/command_table.hpp"

#include "app/lifecycle.hpp"
#include "app/native_menu.hpp"
#include "app/tray_state.hpp"
#include "app/zeziza_chat.hpp"
#include "calls/commands.hpp"
#include "desktop/desktop_commands.hpp"
#include "desktop/terminal/terminal_commands.hpp"
#include "desktop/update/update_commands.hpp"
#include "engine/engine_commands.hpp"
#include "workspace/workspace_commands.hpp"

namespace ruvovi {
namespace {

[[maybe_unused]] void append(CommandTable& table, CommandTable rows) {
  for (auto& row : rows) table.push_back(std::move(row));
}

}  // namespace

CommandTable build_command_table() {
  CommandTable table;
  table.push_back(answered_false_row("native_screen_uses_system_picker"));
  // Each subsystem adds its rows here, one line each.
  append(table, calls::calls_command_rows());
  append(table, desktop_command_rows());
  append(table, terminal::terminal_command_rows());
  append(table, engine::engine_command_rows());
  append(table, workspace::workspace_command_rows());
  append(table, update::update_command_rows(update::product_update_settings(), quit_app));
  append(table, zeziza_command_rows());
  append(table, tray_command_rows());
  append(table, native_menu_command_rows());
  return table;
}

}  // namespace ruvovi
