// The installers against the real packagekitd and polkitd, both on a bus of the
// test's own: the dummy backend installs without touching the machine, the apt
// backend only looks packages up, unless a test run names a package to install
// for real from the apt cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "desktop_env_fixture.hpp"
#include "platform/package_kit.hpp"
#include "private_bus.hpp"

namespace ruvovi::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kPackageKit = "/usr/libexec/packagekitd";
const fs::path kPolkit = "/usr/lib/polkit-1/polkitd";

template <class Check>
bool eventually(Check check, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class RealPackageKit : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& daemon : {kPackageKit, kPolkit}) {
      if (!fs::exists(daemon)) GTEST_SKIP() << daemon << " is not installed";
    }
    if (geteuid() != 0) GTEST_SKIP() << "polkitd runs as root";
  }
  void TearDown() override {
    for (auto* daemon : {&package_kit, &polkit}) {
      if (*daemon) {
        (*daemon)->kill();
        (*daemon)->wait();
      }
    }
  }

  // polkitd, then packagekitd with `backend`, both on the test's bus.
  void start(const std::string& backend) {
    // polkitd gives up root for its own user, who must still reach the bus's socket.
    fs::permissions(bus.folder(), fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::add);
    const Environment on_bus =
        Environment::process().with("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    polkit = spawn(kPolkit, {"--no-debug"}, on_bus);
    ASSERT_TRUE(eventually([&] { return bus.name_owned("org.freedesktop.PolicyKit1"); }, 20s));
    package_kit = spawn(kPackageKit,
                        {"--backend=" + backend, "--keep-environment", "--disable-timer"}, on_bus);
    ASSERT_TRUE(eventually([&] { return packages::package_service_present(bus.address()); }, 20s))
        << "packagekitd did not come up";
  }

  static std::unique_ptr<ChildProcess> spawn(const fs::path& program, std::vector<std::string> args,
                                             const Environment& environment) {
    auto child = spawn_child({.program = program,
                              .args = std::move(args),
                              .environment = environment,
                              .stderr_mode = StdioInherit{}});
    if (!child) ADD_FAILURE() << child.error();
    return child ? std::move(*child) : nullptr;
  }

  packages::PackageLog collect() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
  Json install(DesktopEnvMachine& machine, const std::string& tool) {
    machine.system_bus = bus.address();
    CommandCaller<> caller(desktop_env::desktop_env_command_rows(machine.settings()));
    const Json result = Json::parse(caller.call("desktop_env_install", {{"tool", tool}}));
    for (const auto& event : caller.shell.events_named("desktop-env-log")) {
      lines.push_back(Json::parse(event.payload_json).at("line"));
    }
    return result;
  }

  PrivateBus bus;
  std::unique_ptr<ChildProcess> polkit;
  std::unique_ptr<ChildProcess> package_kit;
  std::vector<std::string> lines;
};

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::ranges::find(lines, line) != lines.end();
}

// The dummy backend takes no install from a trusted source only, so this is the road
// of a failed transaction: its error's details and the lines before it.
TEST_F(RealPackageKit, TheDummyBackendFindsAPackageByNameAndRefusesItsInstall) {
  start("dummy");
  auto found = packages::resolve_package(bus.address(), "vips-doc", collect());
  ASSERT_TRUE(found) << found.error().detail;
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().id, "vips-doc;7.12.4-2.fc8;noarch;linva");
  EXPECT_FALSE(found->front().installed);
  EXPECT_TRUE(has(lines, "available vips-doc 7.12.4-2.fc8"));
  EXPECT_TRUE(has(lines, "query"));
  EXPECT_EQ(lines.back(), "finished");

  lines.clear();
  auto installed = packages::install_package(bus.address(), found->front().id, collect());
  EXPECT_EQ(installed, (packages::PackageResult<void>(std::unexpected(packages::PackageError{
                           packages::PackageFault::Failed, "Can't install as untrusted"}))));
  EXPECT_TRUE(has(lines, "Can't install as untrusted"));
}

TEST_F(RealPackageKit, ANameTheDistributionLacksIsSaidSo) {
  start("dummy");
  DesktopEnvMachine machine;
  const Json result = install(machine, "git");
  EXPECT_EQ(result.at("error"), "Il pacchetto git non si trova tra i pacchetti del sistema.");
  EXPECT_EQ(result.at("status").at("installer"), "winget");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "PackageKit Resolve git");
  EXPECT_TRUE(has(lines, "query"));
}

// The version dpkg has of `name`, or the empty text.
std::string dpkg_version(const std::string& name) {
  std::string version;
  auto child = spawn_child({.program = "/usr/bin/dpkg-query",
                            .args = {"-W", "-f=${Version}", name},
                            .environment = Environment::process(),
                            .stdout_mode = StdioPipe{}});
  if (!child) return version;
  char buffer[256];
  for (ssize_t got; (got = ::read((*child)->stdout_pipe.get(), buffer, sizeof buffer)) > 0;) {
    version.append(buffer, static_cast<std::size_t>(got));
  }
  return (*child)->wait().success() ? version : std::string();
}

TEST_F(RealPackageKit, TheAptBackendFindsTheInstalledGitAndInstallsNothing) {
  const std::string version = dpkg_version("git");
  if (version.empty()) GTEST_SKIP() << "git is not a package of this machine";
  start("apt");
  DesktopEnvMachine machine;
  const Json result = install(machine, "git");
  EXPECT_EQ(result.at("error"), nullptr);
  EXPECT_EQ(result.at("status").at("installer"), "winget");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "PackageKit Resolve git");
  EXPECT_TRUE(has(lines, "installed git " + version));
  for (const auto& line : lines) EXPECT_FALSE(line.starts_with("PackageKit InstallPackages"));
}

// Installs the package RUVOVI_REAL_PACKAGE names (one whose .deb is in the apt cache,
// so nothing is downloaded): it changes the machine, so only a run that asks does it.
TEST_F(RealPackageKit, TheAptBackendInstallsAPackageFromTheCache) {
  const char* name = std::getenv("RUVOVI_REAL_PACKAGE");
  if (!name) GTEST_SKIP() << "RUVOVI_REAL_PACKAGE names no package to install";
  ASSERT_EQ(dpkg_version(name), "") << name << " is installed already";
  start("apt");
  auto found = packages::resolve_package(bus.address(), name, collect());
  ASSERT_TRUE(found && found->size() == 1u);
  auto installed = packages::install_package(bus.address(), found->front().id, collect());
  ASSERT_TRUE(installed) << installed.error().detail;
  EXPECT_EQ(dpkg_version(name), found->front().version());
  for (const auto& line : lines) std::cout << "  " << line << "\n";
}

}  // namespace
}  // namespace ruvovi::testing
