#pragma once
// The tray icon's state, its status command, its menu clicks and its busy pulse.
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "app/tray_menu.hpp"
#include "core/app.hpp"
#include "core/command.hpp"

namespace ruvovi {

// The animation thread's hold on the application, let go at exit, so the thread
// never reaches a shell that is being freed.
struct TrayTicker {
  std::mutex mutex;
  App* app = nullptr;
};

struct TrayState {
  std::vector<RgbaImage> frames;
  std::atomic<std::size_t> next_frame{0};
  std::mutex projects_mutex;
  std::vector<TrayProject> projects;
  std::mutex labels_mutex;
  TrayLabels labels;
  std::atomic<bool> busy{false};
  std::shared_ptr<TrayTicker> ticker = std::make_shared<TrayTicker>();
};

// Registers TrayState, builds the tray icon "main" and starts the animation thread.
Result<void> create_tray(App& app);

// While busy, hands the next frame to the main thread; the future is ready once it
// is set (at once when there is nothing to set).
std::future<void> animate_tray_tick(App& app);
// The animation thread: a tick every 160 ms until the ticker lets go.
void tray_tick_loop(std::shared_ptr<TrayTicker> ticker);
// At exit: the animation thread touches nothing more.
void stop_tray_animation(App& app);

void tray_menu_event(App& app, const std::string& id);

// set_tray_status.
CommandTable tray_command_rows();

}  // namespace ruvovi
