#pragma once
// `desktop_env_install`'s work: one tool step at a time in the whole process, then a
// fresh probe of the desktop environment.
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "desktop/environment/app_node_install.hpp"
#include "desktop/environment/desktop_env_status.hpp"

namespace ruvovi::desktop_env {

inline constexpr std::string_view kInstallBusyText = "Installazione già in corso.";

struct DesktopEnvInstaller {
  DesktopEnvStatus status;
  bool pending = false;
  std::optional<std::string> error;
};

Json to_json(const DesktopEnvInstaller& installer);

// Fails only with "Installazione già in corso."; a step's error is in the record.
Result<DesktopEnvInstaller> install_desktop_tool(Shell& shell,
                                                 const engine::NodeSearchPlaces& places,
                                                 const AppNodeSettings& node_settings,
                                                 std::chrono::nanoseconds probe_wait,
                                                 const std::string& tool);

}  // namespace ruvovi::desktop_env
