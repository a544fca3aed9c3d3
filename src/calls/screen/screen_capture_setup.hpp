#pragma once
// Where screen captures come from and how long a capture may take to start. The application
// uses the defaults; tests manage their own setup as a state.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/app.hpp"

namespace ruvovi::calls {

// Runs `body` on a new thread; false when the system refuses one.
using ThreadStarter = std::function<bool(std::move_only_function<void()> body)>;
bool start_detached_thread(std::move_only_function<void()> body);

struct ScreenCaptureSetup {
  std::optional<std::string> display;  // the DISPLAY value
  std::chrono::steady_clock::duration start_limit = std::chrono::seconds(60);
  ThreadStarter start_thread = start_detached_thread;
};

// The managed setup, else the defaults with this process's DISPLAY.
const ScreenCaptureSetup& screen_capture_setup(const App& app);

}  // namespace ruvovi::calls
