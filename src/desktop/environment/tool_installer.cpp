#include "desktop/environment/tool_installer.hpp"

#include <mutex>

#include "desktop/environment/desktop_env_probe.hpp"
#include "desktop/environment/distribution_package.hpp"
#include "desktop/environment/docker_probe.hpp"
#include "desktop/environment/node_choice.hpp"
#include "engine/node_version.hpp"

namespace ruvovi::desktop_env {
namespace {

namespace fs = std::filesystem;

std::mutex install_mutex;
bool install_in_progress = false;

// Pending when Docker Desktop was launched and not waited for.
using StepOutcome = Result<bool>;

// Debian 12's own Node.js is older than the engine needs: the page is pointed at
// the application's own runtime instead.
std::optional<std::string> node_too_old(std::string_view version) {
  const std::string upstream(upstream_version(version));
  if (engine::node_version_qualifies(engine::parse_node_version(upstream))) return std::nullopt;
  return "La versione di Node.js del sistema (" + upstream +
         ") è troppo vecchia: serve la 20.19 o una successiva. Installa Node di Rovidarari da "
         "questa schermata.";
}

constexpr DistributionPackage kGit{"git", "git",
                                   "PackageKit non è disponibile. Installa Git da git-scm.com."};
constexpr DistributionPackage kDocker{
    "docker", "docker.io",
    "PackageKit non è disponibile. Scarica Docker Desktop dalla pagina di download."};
constexpr DistributionPackage kNode{"node", "nodejs",
                                    "PackageKit non è disponibile. Installa Node.js da nodejs.org.",
                                    node_too_old};

// Success recorded as the Node choice; the installed runtime stays either way.
StepOutcome record_node_choice(Result<void> installed, const fs::path& home,
                               const std::string& preference) {
  if (!installed) return fail(installed.error());
  if (auto chosen = choose_node_preference(home, preference, std::nullopt); !chosen) {
    return fail(chosen.error());
  }
  return false;
}

StepOutcome run_step(Shell& shell, const engine::NodeSearchPlaces& places,
                     const AppNodeSettings& node_settings, const std::string& tool) {
  if (tool == "git") {
    if (auto done = install_distribution_package(shell, places.system_bus, kGit); !done) {
      return fail(done.error());
    }
    return false;
  }
  if (tool == "docker") {
    if (auto done = install_distribution_package(shell, places.system_bus, kDocker); !done) {
      return fail(done.error());
    }
    return start_docker_desktop(shell, places);
  }
  if (tool == "docker-start") return start_docker_desktop(shell, places);
  if (tool == "node-system") {
    return record_node_choice(install_distribution_package(shell, places.system_bus, kNode),
                              places.home, "system");
  }
  if (tool == "node-bundled") {
    return record_node_choice(install_app_node(shell, places, node_settings), places.home,
                              "bundled");
  }
  return fail("Componente non riconosciuto.");
}

bool claim_install() {
  std::lock_guard lock(install_mutex);
  if (install_in_progress) return false;
  install_in_progress = true;
  return true;
}

void release_install() {
  std::lock_guard lock(install_mutex);
  install_in_progress = false;
}

}  // namespace

Json to_json(const DesktopEnvInstaller& installer) {
  return {{"error", installer.error ? Json(*installer.error) : Json(nullptr)},
          {"pending", installer.pending},
          {"status", to_json(installer.status)}};
}

Result<DesktopEnvInstaller> install_desktop_tool(Shell& shell,
                                                 const engine::NodeSearchPlaces& places,
                                                 const AppNodeSettings& node_settings,
                                                 std::chrono::nanoseconds probe_wait,
                                                 const std::string& tool) {
  if (!claim_install()) return fail(std::string(kInstallBusyText));
  StepOutcome outcome = [&]() -> StepOutcome {
    try {
      return run_step(shell, places, node_settings, tool);
    } catch (const std::exception& error) {
      return fail(error.what());
    }
  }();
  release_install();

  DesktopEnvInstaller installer{
      .status = probe_desktop_env_timed(places, engine::bundled_node_binary(places), probe_wait)};
  if (outcome) {
    installer.pending = *outcome;
  } else {
    installer.error = outcome.error();
  }
  return installer;
}

}  // namespace ruvovi::desktop_env
