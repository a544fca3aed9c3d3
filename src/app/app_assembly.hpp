#pragma once
// What a program hands `run`: its commands, managed states, lifecycle hooks,
// set-up steps and interface files.
#include <functional>
#include <vector>

#include "app/lifecycle.hpp"
#include "app/setup_app.hpp"
#include "core/command.hpp"
#include "shell/asset_source.hpp"

namespace ruvovi {

struct AppAssembly {
  CommandTable commands;
  // Registered in order before the application is built, each empty.
  std::vector<std::function<void(States&)>> managed_states;
  LifecycleServices services;
  std::vector<SetupStep> setup_steps;
  AssetSource assets;
  bool app_icon = true;  // false starts without the application icon (tests)
};

// The product: every subsystem's commands, states, hooks and steps.
AppAssembly product_assembly();

// The interface files compiled into the executable.
AssetSource embedded_asset_source();

}  // namespace ruvovi
