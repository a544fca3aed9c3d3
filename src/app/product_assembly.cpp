#include "app/app_assembly.hpp"
#include "app/command_table.hpp"

namespace ruvovi {

AppAssembly product_assembly() {
  AppAssembly assembly;
  assembly.commands = build_command_table();
  // Managed states, each registered empty, in this order: ZozState (engine host),
  // TerminalState (terminals), NativeCalls (native calls).
  // Lifecycle hooks: reset_native_calls (native calls), discard_free_engines and
  // end_child_processes (engine host, terminals).
  assembly.setup_steps = {
      // open_persistent_store (store) comes first.
      main_window_step(),
  };
  assembly.assets = embedded_asset_source();
  return assembly;
}

}  // namespace ruvovi
