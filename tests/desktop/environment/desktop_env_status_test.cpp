// The desktop environment status from stand-in tools, whole statuses compared as
// JSON text.
#include <gtest/gtest.h>

#include "desktop/environment/program_search.hpp"
#include "desktop_env_fixture.hpp"
#include "package_kit_standin.hpp"
#include "private_bus.hpp"

namespace ruvovi::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Nothing installed and no preference file.
const std::string kEmptyMachine =
    R"({"docker":{"downloadUrl":"https://docs.docker.com/desktop/setup/install/linux/",)"
    R"("installed":false,"path":null,"running":false,"version":null},)"
    R"("git":{"downloadUrl":"https://git-scm.com/download/linux","error":"Git non è installato.",)"
    R"("installHint":"Installiamo Git dai pacchetti del sistema. Se compare una richiesta di )"
    R"(autorizzazione, )"
    R"(confermala.","installed":false,"path":null,"version":null},"installer":null,)"
    R"("node":{"active":null,"bundled":{"available":false,"path":null,"version":null},)"
    R"("error":"Ambiente locale non trovato. Impostalo in Rovidarari Ruvovi oppure reinstalla )"
    R"(l’app.","preference":null,"ready":false,"system":{"available":false,"path":null,)"
    R"("version":null}},"os":"linux","ready":false})";

const std::string kOwn = "home/.rovidarari/runtime/node/bin/node";
const std::string kDetected = "sys/usr/local/bin/node";  // a fixed folder of the Node search
const std::string kGit = "sys/usr/bin/git";

std::string prints(const std::string& text, int code = 0) {
  return "echo '" + text + "'; exit " + std::to_string(code);
}

struct Tool {
  std::string path;  // under the machine's folder
  std::string body;
  bool executable = true;
};

struct StatusCase {
  const char* name;
  std::vector<Tool> tools;
  std::optional<std::string> preference_file;
  // JSON pointer -> value, over the empty machine's status; "@" is the machine's folder.
  std::vector<std::pair<std::string, Json>> differs;
};

std::string expected_status(const DesktopEnvMachine& machine, const StatusCase& c) {
  Json expected = Json::parse(kEmptyMachine);
  for (const auto& [pointer, value] : c.differs) {
    expected[Json::json_pointer(pointer)] = value;
  }
  return machine.at_root(json_text(expected));
}

const Json kUnavailable = {{"available", false}, {"path", nullptr}, {"version", nullptr}};
const std::string kUnusable = "Git è presente ma non è utilizzabile. Completa l’installazione.";

const StatusCase kCases[] = {
    {"nothing installed", {}, std::nullopt, {}},
    {"no preference, own runtime",
     {{kOwn, prints("v20.19.0")}},
     std::nullopt,
     {{"/node/bundled", {{"available", true}, {"path", "@/" + kOwn}, {"version", "v20.19.0"}}},
      {"/node/active", {{"path", "@/" + kOwn}, {"source", "bundled"}, {"version", "v20.19.0"}}},
      {"/node/error", nullptr}}},
    {"bundled, own runtime recent",
     {{kOwn, prints("v20.19.0")}},
     R"({"preference":"bundled"})",
     {{"/node/bundled", {{"available", true}, {"path", "@/" + kOwn}, {"version", "v20.19.0"}}},
      {"/node/active", {{"path", "@/" + kOwn}, {"source", "bundled"}, {"version", "v20.19.0"}}},
      {"/node/error", nullptr},
      {"/node/preference", "bundled"},
      {"/node/ready", true},
      {"/ready", true}}},
    {"bundled, own runtime 20.18",
     {{kOwn, prints("v20.18.3")}},
     R"({"preference":"bundled"})",
     {{"/node/bundled", {{"available", false}, {"path", "@/" + kOwn}, {"version", "v20.18.3"}}},
      {"/node/active", {{"path", "@/" + kOwn}, {"source", "bundled"}, {"version", "v20.18.3"}}},
      {"/node/error", nullptr},
      {"/node/preference", "bundled"}}},
    {"bundled, no own runtime",
     {{kDetected, prints("v22.3.0")}},
     R"({"preference":"bundled"})",
     {{"/node/system", {{"available", true}, {"path", "@/" + kDetected}, {"version", "v22.3.0"}}},
      {"/node/error", "Node di Rovidarari non trovato. Installalo da questa schermata."},
      {"/node/preference", "bundled"}}},
    {"Bundled chooses like no preference",
     {{kOwn, prints("v20.19.0")}, {kDetected, prints("v22.3.0")}},
     R"({"preference":"Bundled"})",
     {{"/node/bundled", {{"available", true}, {"path", "@/" + kOwn}, {"version", "v20.19.0"}}},
      {"/node/system", {{"available", true}, {"path", "@/" + kDetected}, {"version", "v22.3.0"}}},
      {"/node/active", {{"path", "@/" + kOwn}, {"source", "bundled"}, {"version", "v20.19.0"}}},
      {"/node/error", nullptr},
      {"/node/preference", "Bundled"}}},
    {"system, nothing picked or found",
     {{kOwn, prints("v20.19.0")}},
     R"({"preference":"system"})",
     {{"/node/bundled", {{"available", true}, {"path", "@/" + kOwn}, {"version", "v20.19.0"}}},
      {"/node/error",
       "Node.js non trovato sul computer. Installalo oppure scegli Node di Rovidarari."},
      {"/node/preference", "system"}}},
    {"system, old pick and recent detected",
     {{"picked/node", prints("v18.20.0")}, {kDetected, prints("v22.3.0")}},
     R"({"path":"@/picked","preference":"system"})",
     {{"/node/system", {{"available", true}, {"path", "@/" + kDetected}, {"version", "v22.3.0"}}},
      {"/node/active", {{"path", "@/picked/node"}, {"source", "custom"}, {"version", "v18.20.0"}}},
      {"/node/error", nullptr},
      {"/node/preference", "system"},
      {"/node/ready", true},
      {"/ready", true}}},
    {"git version word",
     {{kGit, prints("\ngit version 2.39.5 (extra)\nsecond line")}},
     std::nullopt,
     {{"/git/installed", true},
      {"/git/path", "@/" + kGit},
      {"/git/version", "2.39.5"},
      {"/git/error", nullptr}}},
    {"git exits 1",
     {{kGit, prints("git version 2.39.5", 1)}},
     std::nullopt,
     {{"/git/path", "@/" + kGit}, {"/git/error", kUnusable}}},
    {"git names xcode-select",
     {{kGit, "echo 'git version 2.39.5'; echo 'xcrun: error: run xcode-select --install' >&2"}},
     std::nullopt,
     {{"/git/path", "@/" + kGit}, {"/git/error", kUnusable}}},
    {"git prints no version",
     {{kGit, "exit 0"}},
     std::nullopt,
     {{"/git/path", "@/" + kGit}, {"/git/error", kUnusable}}},
    {"git never ends",
     {{kGit, "exec sleep 100"}},
     std::nullopt,
     {{"/git/path", "@/" + kGit}, {"/git/error", "timeout"}}},
    {"git cannot start",
     {{kGit, "", false}},
     std::nullopt,
     {{"/git/path", "@/" + kGit}, {"/git/error", "Permission denied (os error 13)"}}},
    {"docker with its engine stopped, found in the fallback folder",
     {{"home/.docker/bin/docker", "echo 'Cannot connect to the Docker daemon' >&2; exit 1"}},
     std::nullopt,
     {{"/docker/installed", true}, {"/docker/path", "@/home/.docker/bin/docker"}}},
    {"docker running",
     {{"sys/usr/local/bin/docker",
       R"([ "$*" = 'version --format {{.Server.Version}}' ] && echo ' 24.0.7 ')"}},
     std::nullopt,
     {{"/docker/installed", true},
      {"/docker/path", "@/sys/usr/local/bin/docker"},
      {"/docker/running", true},
      {"/docker/version", "24.0.7"}}},
    {"homebrew",
     {{"sys/opt/homebrew/bin/brew", ""}, {"path/winget", ""}},
     std::nullopt,
     {{"/installer", "homebrew"}}},
    {"a winget program is not what the installs use", {{"path/winget", ""}}, std::nullopt, {}},
    {"a folder under CloudStorage is never run",
     {{"cloud/CloudStorage/bin/git", "touch \"${0%/*}/ran\"; echo 'git version 2.39.5'"}},
     std::nullopt,
     {}},
};

TEST(DesktopEnvStatus, StandInToolsGiveWholeStatuses) {
  for (const StatusCase& c : kCases) {
    SCOPED_TRACE(c.name);
    DesktopEnvMachine machine;
    machine.path += ":" + (machine.tree / "cloud/CloudStorage/bin").string();
    for (const Tool& tool : c.tools) machine.tool(tool.path, tool.body, tool.executable);
    if (c.preference_file) {
      machine.tree.file("home/.rovidarari/zoz/node.json", machine.at_root(*c.preference_file));
    }
    CommandCaller<> caller(desktop_env::desktop_env_command_rows(machine.settings()));
    EXPECT_EQ(caller.call("desktop_env_status"), expected_status(machine, c));
    EXPECT_FALSE(fs::exists(machine.tree / "cloud/CloudStorage/bin/ran"));
  }
}

// The page knows "winget" as the installer its install buttons use: PackageKit here.
TEST(DesktopEnvStatus, TheInstallerIsPackageKitWhereTheBusHasIt) {
  enum class Kit { None, Running, Startable };
  struct Case {
    const char* name;
    bool bus;
    Kit kit;
    bool brew;
    Json installer;
  } cases[] = {
      {"no system bus", false, Kit::None, false, nullptr},
      {"no system bus, homebrew", false, Kit::None, true, "homebrew"},
      {"a bus without PackageKit", true, Kit::None, false, nullptr},
      {"a bus without PackageKit, homebrew", true, Kit::None, true, "homebrew"},
      {"PackageKit running", true, Kit::Running, false, "winget"},
      {"PackageKit started on demand", true, Kit::Startable, false, "winget"},
      {"PackageKit before homebrew", true, Kit::Running, true, "winget"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopEnvMachine machine;
    std::optional<PrivateBus> bus;
    std::optional<PackageKitStandIn> kit;
    if (c.bus) {
      bus.emplace();
      machine.system_bus = bus->address();
    }
    if (c.kit == Kit::Running) kit.emplace(bus->address(), StandInScene{});
    if (c.kit == Kit::Startable) bus->add_service("org.freedesktop.PackageKit", "/bin/false");
    if (c.brew) machine.tool("sys/usr/local/bin/brew", "");
    CommandCaller<> caller(desktop_env::desktop_env_command_rows(machine.settings()));
    EXPECT_EQ(Json::parse(caller.call("desktop_env_status")).at("installer"), c.installer);
    if (kit) {
      EXPECT_EQ(kit->calls(), std::vector<std::string>{}) << "asking starts nothing";
    }
  }
}

TEST(DesktopEnvStatus, FoldersAreSearchedOnceInTheirFirstPlace) {
  DesktopEnvMachine machine;
  const fs::path sys = machine.tree / "sys";
  const fs::path home = machine.tree / "home";
  machine.path = "/p/one::relative:" + (sys / "usr/bin/").string() +
                 ":/p/one/.:" + (home / ".cargo/bin").string() + ":/p/two";
  auto places = engine::node_search_places(machine.places());
  EXPECT_EQ(desktop_env::program_folders(places),
            (std::vector<fs::path>{sys / "opt/homebrew/bin", sys / "opt/homebrew/sbin",
                                   sys / "usr/local/bin", sys / "usr/bin", home / ".local/bin",
                                   home / ".volta/bin", home / ".asdf/shims", home / ".cargo/bin",
                                   "/p/one", "/p/two"}));
  // The first folder that holds the name wins; a folder entry of that name does not count.
  machine.tree.folder("home/.local/bin/git");
  auto later = machine.tool("home/.cargo/bin/git", "");
  EXPECT_EQ(desktop_env::find_program(places, "git"), later);
  auto first = machine.tool("sys/usr/local/bin/git", "");
  EXPECT_EQ(desktop_env::find_program(places, "git"), first);
}

}  // namespace
}  // namespace ruvovi::testing
