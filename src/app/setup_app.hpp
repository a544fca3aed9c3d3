#pragma once
#include <functional>
#include <vector>

#include "core/app.hpp"
#include "core/result.hpp"

namespace ruvovi {

// One step of the set-up hook; its error ends start-up.
using SetupStep = std::function<Result<void>(App&)>;

// Runs the steps in order and stops at the first error, which it returns.
Result<void> setup_app(App& app, const std::vector<SetupStep>& steps);

// The step that builds the main window (hidden until its first page load).
SetupStep main_window_step();

}  // namespace ruvovi
