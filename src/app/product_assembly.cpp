#include "app/app_assembly.hpp"
#include "app/command_table.hpp"
#include "app/native_menu.hpp"
#include "app/tray_state.hpp"
#include "app/zeziza_window.hpp"
#include "calls/native_calls.hpp"
#include "desktop/store/persistent_store.hpp"
#include "desktop/terminal/terminal_state.hpp"
#include "engine/zoz_state.hpp"

namespace ruvovi {
namespace {

engine::ZozState* zoz_state(App& app) { return app.states.get<engine::ZozState>(); }

}  // namespace

AppAssembly product_assembly() {
  AppAssembly assembly;
  assembly.commands = build_command_table();
  // Managed states, each registered empty: ZozState (engine host), TerminalState
  // (terminals), NativeCalls (native calls).
  assembly.managed_states.push_back(
      [](States& states) { states.manage(std::make_shared<engine::ZozState>()); });
  assembly.managed_states.push_back(
      [](States& states) { states.manage(std::make_shared<terminal::TerminalState>()); });
  assembly.managed_states.push_back(
      [](States& states) { states.manage(std::make_shared<calls::NativeCalls>()); });
  assembly.services.reset_native_calls = [](App& app) {
    if (auto* native = app.states.get<calls::NativeCalls>()) calls::reset_native_calls(*native);
  };
  assembly.services.discard_free_engines = [](App& app) {
    if (auto* zoz = zoz_state(app)) zoz->stop_free_agent_engines();
  };
  assembly.services.end_child_processes = [](App& app) {
    if (auto* zoz = zoz_state(app)) zoz->quit_agent_engines();
    if (auto* terminals = app.states.get<terminal::TerminalState>()) terminals->close_all();
  };
  assembly.setup_steps = {
      open_persistent_store,       main_window_step(), create_zeziza_window,
      install_default_native_menu, create_tray,
  };
  assembly.assets = embedded_asset_source();
  return assembly;
}

}  // namespace ruvovi
