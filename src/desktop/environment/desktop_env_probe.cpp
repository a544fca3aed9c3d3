#include "desktop/environment/desktop_env_probe.hpp"

#include <future>
#include <memory>
#include <thread>

#include "desktop/environment/docker_probe.hpp"
#include "desktop/environment/git_check.hpp"
#include "engine/runtime_files.hpp"
#include "platform/package_kit.hpp"

namespace ruvovi::desktop_env {
namespace {

// The page knows two installers: "winget" is the one its install buttons rely on, and
// PackageKit is what they use here.
std::optional<std::string> package_installer(const engine::NodeSearchPlaces& places) {
  if (packages::package_service_present(places.system_bus)) return "winget";
  for (std::string_view folder : {"/opt/homebrew/bin", "/usr/local/bin"}) {
    if (engine::is_existing_file(engine::fixed_folder(places, folder) / "brew")) return "homebrew";
  }
  return std::nullopt;
}

}  // namespace

DesktopEnvStatus probe_desktop_env(const engine::NodeSearchPlaces& places,
                                   const std::optional<std::filesystem::path>& own) {
  // The Docker query runs beside all the others.
  auto docker = std::async(std::launch::async, [&places] { return probe_docker(places); });
  DesktopEnvStatus status;
  status.git = check_git(places);
  status.node = engine::probe_node_environment(places, own);
  status.ready = status.node.ready;
  status.installer = package_installer(places);
  try {
    status.docker = docker.get();
  } catch (const std::exception&) {
    status.docker = DesktopEnvDocker{};
  }
  return status;
}

DesktopEnvStatus probe_desktop_env_timed(const engine::NodeSearchPlaces& places,
                                         const std::optional<std::filesystem::path>& own,
                                         std::chrono::nanoseconds wait) {
  auto sent = std::make_shared<std::promise<DesktopEnvStatus>>();
  auto arrived = sent->get_future();
  try {
    // The thread owns copies of its inputs: it may outlive this call.
    std::thread([sent, places, own]() mutable {
      try {
        sent->set_value(probe_desktop_env(places, own));
      } catch (...) {
        sent->set_exception(std::current_exception());
      }
    }).detach();
    if (arrived.wait_for(wait) == std::future_status::ready) return arrived.get();
  } catch (const std::exception&) {
    // No thread, or it ended without a status: the same as too slow.
  }
  return desktop_env_error_status(std::string(kProbeTooSlow));
}

}  // namespace ruvovi::desktop_env
