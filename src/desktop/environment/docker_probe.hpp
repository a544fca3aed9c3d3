#pragma once
// Docker: whether its command-line tool is present and its engine answers, and
// the start of Docker Desktop.
#include "core/result.hpp"
#include "desktop/environment/desktop_env_status.hpp"
#include "engine/node_search.hpp"

namespace ruvovi {
class Shell;
}

namespace ruvovi::desktop_env {

DesktopEnvDocker probe_docker(const engine::NodeSearchPlaces& places);

// Starts Docker Desktop's user service and does not wait for it; true (pending),
// or "Avvio di Docker non riuscito: " and the system's text.
Result<bool> start_docker_desktop(Shell& shell, const engine::NodeSearchPlaces& places);

}  // namespace ruvovi::desktop_env
