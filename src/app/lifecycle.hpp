#pragma once
// The main window, the call window and the application's lifecycle handlers.
// What they need of other subsystems comes in as small hooks, so each is
// testable headless against a fake shell.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/result.hpp"
#include "core/shell.hpp"

namespace ruvovi {

struct LifecycleServices {
  // Ends every native call, capture and local track.
  std::function<void(App&)> reset_native_calls;
  // Takes each engine slot's lock only if it is free right now (local slot, then
  // the remote-run slot) and discards the engine it holds.
  std::function<void(App&)> discard_free_engines;
  // At exit: ends the engines and terminal shells still running.
  std::function<void(App&)> end_child_processes;
};

class Lifecycle {
 public:
  Lifecycle(App& app, std::optional<WindowSpec> main_window, LifecycleServices services);

  // Builds "main" from its configuration when it does not exist.
  Result<void> ensure_main_window();
  // Un-minimises, shows and focuses "main", building it first when needed.
  void show_main_window();
  // Discards the free engines, hides and destroys every window and exits with 0.
  // Any thread; never waits on an engine slot.
  void quit_app();

  void on_main_page_load(const std::string& label, PageLoad load);
  void on_menu_event(const std::string& id);
  // True when the close is prevented.
  bool on_main_close_requested(const std::string& label);
  void on_second_instance(const std::vector<std::string>& args, const std::string& cwd);
  void on_exit();
  // The new-window answer for the main page: the call window, or nothing.
  std::optional<WindowSpec> open_call_window(const NewWindowRequest& request);

 private:
  App& app_;
  std::optional<WindowSpec> main_window_;
  LifecycleServices services_;
  std::atomic<bool> main_shown_{false};  // set by the first finished load of "main"
};

// The operations other subsystems call, with the Lifecycle the application manages.
Result<void> ensure_main_window(App& app);
void show_main_window(App& app);
void quit_app(App& app);

}  // namespace ruvovi
