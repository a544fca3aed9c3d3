#include "desktop/environment/distribution_package.hpp"

#include <algorithm>

#include "desktop/environment/desktop_env_log.hpp"

namespace ruvovi::desktop_env {
namespace {

using packages::FoundPackage;
using packages::PackageError;
using packages::PackageFault;

std::string error_text(const DistributionPackage& package, const PackageError& error) {
  switch (error.fault) {
    case PackageFault::Unavailable:
      return package.missing_text;
    case PackageFault::CannotStart:
      return "Impossibile avviare PackageKit: " + error.detail;
    case PackageFault::Refused:
      return "Installazione non autorizzata.";
    case PackageFault::Interrupted:
      return "Installazione interrotta: " +
             (error.detail.empty() ? std::string("PackageKit non risponde più.") : error.detail);
    case PackageFault::Failed:
      return error.detail.empty() ? std::string("Installazione non riuscita.")
                                  : "Installazione non riuscita: " + error.detail;
  }
  return package.missing_text;
}

bool qualifies(const DistributionPackage& package, const FoundPackage& found) {
  return !package.too_old || !package.too_old(found.version());
}

}  // namespace

std::string_view upstream_version(std::string_view version) {
  if (auto epoch = version.find(':'); epoch != std::string_view::npos) {
    version.remove_prefix(epoch + 1);
  }
  return version.substr(0, version.find_first_of("+-~"));
}

Result<void> install_distribution_package(Shell& shell, const packages::BusAddress& bus,
                                          const DistributionPackage& package) {
  const packages::PackageLog log = [&shell, &package](std::string_view line) {
    emit_desktop_env_log(shell, package.log_name, line);
  };
  emit_desktop_env_log(shell, package.log_name, std::string("PackageKit Resolve ") + package.name);
  auto found = packages::resolve_package(bus, package.name, log);
  if (!found) return fail(error_text(package, found.error()));
  if (found->empty()) {
    return fail(std::string("Il pacchetto ") + package.name +
                " non si trova tra i pacchetti del sistema.");
  }
  const auto installed = std::ranges::find_if(*found, &FoundPackage::installed);
  if (installed != found->end() && qualifies(package, *installed)) return {};
  const auto available = std::ranges::find_if(
      *found, [&](const FoundPackage& one) { return !one.installed && qualifies(package, one); });
  if (available == found->end()) {
    return fail(*package.too_old(found->front().version()));
  }
  emit_desktop_env_log(shell, package.log_name, "PackageKit InstallPackages " + available->id);
  if (auto done = packages::install_package(bus, available->id, log); !done) {
    return fail(error_text(package, done.error()));
  }
  return {};
}

}  // namespace ruvovi::desktop_env
