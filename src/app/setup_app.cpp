#include "app/setup_app.hpp"

#include "app/lifecycle.hpp"

namespace ruvovi {

Result<void> setup_app(App& app, const std::vector<SetupStep>& steps) {
  for (const auto& step : steps) {
    if (auto done = step(app); !done) return done;
  }
  return {};
}

SetupStep main_window_step() {
  return [](App& app) { return ensure_main_window(app); };
}

}  // namespace ruvovi
