#include "app/run.hpp"

#include <csignal>
#include <cstdio>

#include "app/app_context.hpp"
#include "app/tray_state.hpp"
#include "core/dispatcher.hpp"
#include "desktop/update/update_started.hpp"
#include "platform/adopted_children.hpp"
#include "platform/environment.hpp"
#include "platform/heap_reuse.hpp"
#include "shell/app_folders.hpp"
#include "shell/gtk_shell.hpp"

namespace ruvovi {
namespace {

int stop_with(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 101;
}

ShellHandlers handlers_for(App& app, Lifecycle& lifecycle, Dispatcher& dispatcher,
                           const std::vector<SetupStep>& steps, const AppContext& context) {
  ShellHandlers handlers;
  handlers.plugin_allowed = [&context](const std::string& label, std::string_view command) {
    return context.allows(label, command);
  };
  handlers.setup = [&app, &steps] {
    auto done = setup_app(app, steps);
    if (done) update::report_update_started(Environment::process());
    return done;
  };
  handlers.page_load = [&lifecycle](const std::string& label, PageLoad load) {
    lifecycle.on_main_page_load(label, load);
  };
  handlers.menu_event = [&lifecycle](const std::string& id) { lifecycle.on_menu_event(id); };
  handlers.tray_menu_event = [&app](const std::string& id) { tray_menu_event(app, id); };
  handlers.invoke = [&dispatcher](Request& request) { return dispatcher.dispatch(request); };
  handlers.close_requested = [&lifecycle](const std::string& label) {
    return lifecycle.on_main_close_requested(label);
  };
  handlers.second_instance = [&lifecycle](std::vector<std::string> args, std::string cwd) {
    lifecycle.on_second_instance(args, cwd);
  };
  handlers.exit_event = [&app, &lifecycle] {
    stop_tray_animation(app);
    lifecycle.on_exit();
  };
  handlers.new_window = [&lifecycle](const NewWindowRequest& request) {
    return lifecycle.open_call_window(request);
  };
  return handlers;
}

}  // namespace

int run(AppAssembly assembly) {
  std::signal(SIGPIPE, SIG_IGN);
  reuse_large_buffers();
  // What an engine leaves behind comes back here, and ends with that engine.
  adopt_orphans();
  Runtime runtime;
  States states;
  for (const auto& manage : assembly.managed_states) manage(states);
  AppContext context = build_app_context_on_large_stack();
  if (!assembly.app_icon) context.icon.reset();

  // The single-instance check comes first: a second launch builds nothing.
  auto folder = private_runtime_folder(context.identifier, Environment::process());
  if (!folder)
    return stop_with("error while building " + context.product_name + ": " + folder.error());
  auto instance = claim_single_instance(*folder, this_launch());
  if (!instance)
    return stop_with("error while building " + context.product_name + ": " + instance.error());
  if (std::holds_alternative<HandedOver>(*instance)) return 0;

  auto shell =
      GtkShell::create(ShellOptions{context.identifier, context.product_name, context.version,
                                    std::move(assembly.assets), context.icon});
  if (!shell)
    return stop_with("error while building " + context.product_name + ": " + shell.error());
  App app{**shell, runtime, states};
  Dispatcher dispatcher(app, std::move(assembly.commands));
  const WindowSpec* main_window = context.window("main");
  auto lifecycle = std::make_shared<Lifecycle>(
      app, main_window ? std::optional<WindowSpec>(*main_window) : std::nullopt,
      std::move(assembly.services));
  states.manage(lifecycle);

  auto handlers = handlers_for(app, *lifecycle, dispatcher, assembly.setup_steps, context);
  auto code = (*shell)->run(std::move(handlers), std::get<InstanceListener>(std::move(*instance)));
  runtime.stop();
  if (!code) return stop_with("Failed to setup app: " + code.error());
  return *code;
}

}  // namespace ruvovi
