#include "desktop/environment/docker_probe.hpp"

#include <cerrno>
#include <chrono>

#include "core/text.hpp"
#include "desktop/environment/desktop_env_log.hpp"
#include "desktop/environment/program_search.hpp"
#include "engine/runtime_files.hpp"
#include "platform/child_process.hpp"
#include "platform/os_error.hpp"
#include "platform/process_runner.hpp"

namespace ruvovi::desktop_env {
namespace {

namespace fs = std::filesystem;

// Where Docker Desktop puts its tool when it is not on a searched folder.
std::optional<fs::path> docker_fallback(const engine::NodeSearchPlaces& places) {
  for (const fs::path& candidate :
       {engine::fixed_folder(places, "/Applications/Docker.app/Contents/Resources/bin") / "docker",
        places.home / ".docker/bin/docker"}) {
    if (engine::is_existing_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

DesktopEnvDocker probe_docker(const engine::NodeSearchPlaces& places) {
  auto docker = find_program(places, "docker");
  if (!docker) docker = docker_fallback(places);
  if (!docker) return {};
  DesktopEnvDocker found;
  found.installed = true;
  found.path = display_path(*docker);
  found.version = answered_text(run_with_timeout(
      *docker, {"version", "--format", "{{.Server.Version}}"}, std::chrono::seconds(2)));
  found.running = found.version.has_value();
  return found;
}

Result<bool> start_docker_desktop(Shell& shell, const engine::NodeSearchPlaces& places) {
  emit_desktop_env_log(shell, "docker", "Avvio di Docker…");
  const std::string failed = "Avvio di Docker non riuscito: ";
  auto systemctl = find_program(places, "systemctl");
  if (!systemctl) return fail(failed + os_error_text(ENOENT));
  auto started =
      start_detached(*systemctl, {"--user", "start", "docker-desktop"}, Environment::process());
  if (!started) return fail(failed + started.error());
  return true;
}

}  // namespace ruvovi::desktop_env
