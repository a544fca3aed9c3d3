#include "calls/screen/screen_capture_setup.hpp"

#include <system_error>
#include <thread>

#include "platform/environment.hpp"

namespace ruvovi::calls {

bool start_detached_thread(std::move_only_function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

const ScreenCaptureSetup& screen_capture_setup(const App& app) {
  if (const ScreenCaptureSetup* managed = app.states.get<ScreenCaptureSetup>()) return *managed;
  static const ScreenCaptureSetup defaults{Environment::process().get("DISPLAY")};
  return defaults;
}

}  // namespace ruvovi::calls
