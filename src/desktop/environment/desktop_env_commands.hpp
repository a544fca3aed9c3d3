#pragma once
// The desktop environment status and the Node choice and status commands.
#include <chrono>
#include <functional>

#include "core/command.hpp"
#include "desktop/environment/app_node_install.hpp"
#include "desktop/environment/desktop_env_probe.hpp"
#include "engine/engine_places.hpp"

namespace ruvovi::desktop_env {

struct DesktopEnvSettings {
  // Where the check looks: the engine host's places unless a test gives fixtures.
  std::function<engine::EnginePlaces(App&)> places = [](App& app) {
    return engine::application_places(app.shell);
  };
  std::chrono::nanoseconds probe_wait = kDesktopEnvProbeWait;
  AppNodeSettings app_node;
};

CommandTable desktop_env_command_rows(DesktopEnvSettings settings = {});

}  // namespace ruvovi::desktop_env
