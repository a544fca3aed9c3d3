#pragma once
// The distribution's package service, PackageKit, over D-Bus: finding a package by
// its name and installing it. Every transaction's progress, status and package
// signals become log lines as they arrive; authorisation is PackageKit's, through
// polkit, which may ask the user.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvovi::packages {

// The bus PackageKit is asked on: an address, or none for the system bus.
using BusAddress = std::optional<std::string>;

enum class PackageFault {
  Unavailable,  // no system bus, or no PackageKit on it
  CannotStart,  // PackageKit did not take the transaction
  Refused,      // the user or the policy did not authorise it
  Interrupted,  // PackageKit or the bus went away before the end
  Failed,       // the transaction ended without success
};

struct PackageError {
  PackageFault fault;
  std::string detail;  // PackageKit's or D-Bus's own words; may be empty
  bool operator==(const PackageError&) const = default;
};

template <class T>
using PackageResult = std::expected<T, PackageError>;

// A package as PackageKit names it: "name;version;arch;data".
struct FoundPackage {
  std::string id;
  bool installed = false;
  std::string_view name() const;
  std::string_view version() const;
};

using PackageLog = std::function<void(std::string_view line)>;

// Whether PackageKit runs on the bus or is started on demand; asked within a few
// seconds, and false when there is no bus at all.
bool package_service_present(const BusAddress& bus);

// The packages of exactly that name: the installed one and the newest one available.
PackageResult<std::vector<FoundPackage>> resolve_package(const BusAddress& bus,
                                                         const std::string& name,
                                                         const PackageLog& log);

// Installs one package by its id from a trusted source; waits, with no time limit,
// for the transaction to end (the user may take their time to authorise it).
PackageResult<void> install_package(const BusAddress& bus, const std::string& id,
                                    const PackageLog& log);

}  // namespace ruvovi::packages
