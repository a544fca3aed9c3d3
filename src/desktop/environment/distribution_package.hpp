#pragma once
// Installs one of the distribution's packages through PackageKit, its transactions'
// lines sent to the page as "desktop-env-log" lines while they run.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/package_kit.hpp"

namespace ruvovi {
class Shell;
}

namespace ruvovi::desktop_env {

struct DistributionPackage {
  const char* log_name;
  const char* name;          // the distribution's package name
  const char* missing_text;  // when PackageKit is not there
  // For a package that must be new enough: why a version is too old, or none.
  std::optional<std::string> (*too_old)(std::string_view version) = nullptr;
};

// Nothing to do when the package is already installed (and new enough). Errors:
// the missing text, "Impossibile avviare PackageKit: <text>", "Installazione non
// autorizzata.", "Installazione interrotta: <text>", "Installazione non riuscita: <text>",
// a package the distribution lacks, or the package's too-old text.
Result<void> install_distribution_package(Shell& shell, const packages::BusAddress& bus,
                                          const DistributionPackage& package);

// "18.20.4" of "1:18.20.4+dfsg-1~deb12u3": the upstream part, without epoch and revision.
std::string_view upstream_version(std::string_view version);

}  // namespace ruvovi::desktop_env
