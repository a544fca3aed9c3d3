// `desktop_env_install` over a fixture machine: a stand-in PackageKit on a bus of the
// test's own, stand-in systemctl and git scripts, the log lines each run sends, the
// calls PackageKit was sent and the record the command resolves with.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "desktop/environment/distribution_package.hpp"
#include "desktop_env_fixture.hpp"
#include "engine/node_preference.hpp"
#include "package_kit_standin.hpp"
#include "private_bus.hpp"

namespace ruvovi::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Signal = StandInSignal;

// A package id has four fields parted by semicolons. The log lines show the first two, as in "git
// 1:2.39.5-0+deb12u3".
const std::string kGitId = "git;1:2.39.5-0+deb12u3;amd64;debian";
const std::string kDockerId = "docker.io;20.10.24+dfsg1-1+deb12u1+b6;amd64;debian";
// The two Node packages lie on either side of the 20.19 that the installer asks for: 18.20.4 is
// too old and 20.19.2 will do.
const std::string kOldNodeId = "nodejs;18.20.4+dfsg-1~deb12u3;amd64;debian-security";
const std::string kNewNodeId = "nodejs;20.19.2+dfsg-1;amd64;backports";
// Newest and this machine's architecture.
const std::string kResolveFilter = std::to_string((1ull << 16) | (1ull << 18));
const std::string kOnlyTrusted = "2";

// Absent leaves the machine's bus setting as the fixture made it. Empty gives a running bus on
// which nobody owns PackageKit's name. Both must end in the same kind of "non è disponibile"
// message.
enum class Bus { Absent, Empty, WithPackageKit };

// One row of the table: the machine to build, the tool to ask for and what must come out. The name
// becomes part of the test's name, so it must be unique and hold no spaces.
struct InstallCase {
  const char* name;
  std::string tool;
  Bus bus;
  // Played only when bus is WithPackageKit; the other rows leave it empty.
  StandInScene scene;
  // Adds a systemctl script that succeeds.
  bool systemctl;
  // Null means that the install succeeded. The text is compared whole: the failed download keeps
  // the blanks around PackageKit's message here, while its log line has them trimmed.
  Json error;
  // True in the rows that go on to start Docker and null in error, false in the rest.
  bool pending;
  std::vector<std::string> lines;  // every log line, in order
  std::vector<std::string> calls;  // what PackageKit was sent
};

// The calls of one lookup. The filter is 65536 + 262144 = 327680, so for git the last entry reads
// "Resolve 327680 git".
std::vector<std::string> resolved(const std::string& name) {
  return {"CreateTransaction", "SetHints interactive=true",
          "Resolve " + kResolveFilter + " " + name};
}

// An install takes a second transaction with hints of its own, so it adds three calls to the three
// of the lookup. The id must be the very one that Resolve reported.
std::vector<std::string> installed(const std::string& name, const std::string& id) {
  auto calls = resolved(name);
  for (std::string call :
       {std::string("CreateTransaction"), std::string("SetHints interactive=true"),
        "InstallPackages " + kOnlyTrusted + " " + id}) {
    calls.push_back(call);
  }
  return calls;
}

// The TEST_F tests below share this fixture, so nothing in it may call GetParam, which has a value
// only in a TEST_P.
class ToolInstaller : public ::testing::TestWithParam<InstallCase> {
 protected:
  // The folder must exist even in the cases that put no tool in it.
  ToolInstaller() { machine.tree.folder("path"); }

  // Takes the name that the log uses, not the one that was asked for: "docker-start" logs as
  // "docker". A line sent under another name fails the test here instead of being skipped.
  std::vector<std::string> log_lines(const std::string& tool) {
    std::vector<std::string> lines;
    for (const auto& event : caller.shell.events_named("desktop-env-log")) {
      const Json payload = Json::parse(event.payload_json);
      EXPECT_EQ(payload.at("tool"), tool);
      lines.push_back(payload.at("line").get<std::string>());
    }
    return lines;
  }
  // Waits until the command resolves. It suits only the runs that answer with a record: a plain
  // text such as "error: Installazione già in corso." makes the parse throw.
  Json install(const std::string& tool) {
    return Json::parse(caller.call("desktop_env_install", {{"tool", tool}}));
  }
  // A missing file reads as an empty string, which the tests' Json::parse then rejects, so a
  // preference that was never written can't pass unnoticed.
  std::string preference_file() const {
    std::ifstream in(engine::node_preference_file(machine.tree / "home"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The test's bus as the machine's system bus, with a stand-in PackageKit on it.
  PackageKitStandIn& package_kit(StandInScene scene) {
    use_bus();
    stand_in.emplace(bus->address(), std::move(scene));
    // Checked before the command runs, or a lost name would look like a machine without
    // PackageKit.
    EXPECT_TRUE(stand_in->owns_name());
    return *stand_in;
  }
  void use_bus() {
    // A test may call this itself to get the address early; package_kit then reuses the same bus.
    if (!bus) bus.emplace();
    machine.system_bus = bus->address();
  }

  DesktopEnvMachine machine;
  // Built from machine's settings, so it must be declared after machine.
  CommandCaller<> caller{desktop_env::desktop_env_command_rows(machine.settings())};
  std::optional<PrivateBus> bus;
  // Declared after bus so that it is destroyed first, while the daemon it is connected to still
  // runs.
  std::optional<PackageKitStandIn> stand_in;
};

// Names that no tool matches fall through to "git". That does no harm for the unknown tools, whose
// log must be empty anyway.
std::string log_name_of(const std::string& tool) {
  if (tool.starts_with("docker")) return "docker";
  if (tool.starts_with("node")) return "node";
  return "git";
}

// Builds the machine that the row describes, runs one install and compares the record, the log and
// the calls. The parts of the machine must be in place before install, which looks for them as it
// runs.
TEST_P(ToolInstaller, ResolvesWithTheStepsOutcomeAndAFreshStatus) {
  const InstallCase& c = GetParam();
  if (c.bus == Bus::Empty) use_bus();
  if (c.bus == Bus::WithPackageKit) package_kit(c.scene);
  if (c.systemctl) machine.tool("sys/usr/bin/systemctl", "exit 0");

  const Json result = install(c.tool);

  EXPECT_EQ(result.at("error"), c.error);
  EXPECT_EQ(result.at("pending"), c.pending);
  // The record must agree with a status asked for right after it, so a status taken before the
  // step changed anything would fail.
  EXPECT_EQ(result.at("status"), Json::parse(caller.call("desktop_env_status")));
  const bool vanished = std::ranges::any_of(
      c.scene.install, [](const Signal& signal) { return signal.kind == Signal::Vanish; });
  // "winget" is the value expected whenever PackageKit can be reached, on this platform too;
  // otherwise the field is null.
  EXPECT_EQ(result.at("status").at("installer"),
            c.bus == Bus::WithPackageKit && !vanished ? Json("winget") : Json());
  // Compared whole and in order, so an extra, missing or repeated line fails as well.
  EXPECT_EQ(log_lines(log_name_of(c.tool)), c.lines);
  EXPECT_EQ(stand_in ? stand_in->calls() : std::vector<std::string>{}, c.calls);
}

// Tool names are matched exactly: "Git", " git" and the empty name all end here, with no log line
// and no call to PackageKit.
const char* const kUnknown = "Componente non riconosciuto.";

// In the first row the install sends eleven signals but logs nine lines: the second 50 repeats the
// last percentage and 101 is out of range, so both are dropped. The Node rows show that the
// version decides, not the installed flag: 18.20.4 is refused whether available or installed, but
// when 20.19.2 is offered beside it, that one gets installed. Docker asks for the package
// docker.io and then starts the service, while docker-start skips PackageKit and works with no bus
// at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolInstaller,
    ::testing::Values(
        InstallCase{
            "GitInstallsWithItsProgress",
            "git",
            Bus::WithPackageKit,
            {.resolve = {{Signal::Package, kInfoAvailable, kGitId}},
             .install = {{Signal::Status, kStatusWaitingForAuth},
                         {Signal::Status, kStatusDownload},
                         {Signal::Percentage, 0},
                         {Signal::Package, kInfoDownloading, kGitId},
                         {Signal::Percentage, 50},
                         {Signal::Percentage, 50},
                         {Signal::Status, kStatusInstall},
                         {Signal::Percentage, 101},
                         {Signal::Package, kInfoInstalling, kGitId},
                         {Signal::Percentage, 100},
                         {Signal::Package, kInfoFinished, kGitId}}},
            false,
            nullptr,
            false,
            {"PackageKit Resolve git", "available git 1:2.39.5-0+deb12u3",
             "PackageKit InstallPackages " + kGitId, "waiting-for-auth", "download", "0%",
             "downloading git 1:2.39.5-0+deb12u3", "50%", "install",
             "installing git 1:2.39.5-0+deb12u3", "100%", "finished git 1:2.39.5-0+deb12u3"},
            installed("git", kGitId)},
        InstallCase{"GitAlreadyThereInstallsNothing",
                    "git",
                    Bus::WithPackageKit,
                    {.resolve = {{Signal::Package, kInfoInstalled, kGitId}}},
                    false,
                    nullptr,
                    false,
                    {"PackageKit Resolve git", "installed git 1:2.39.5-0+deb12u3"},
                    resolved("git")},
        InstallCase{"APackageTheDistributionLacks",
                    "git",
                    Bus::WithPackageKit,
                    {},
                    false,
                    "Il pacchetto git non si trova tra i pacchetti del sistema.",
                    false,
                    {"PackageKit Resolve git"},
                    resolved("git")},
        InstallCase{
            "TheUserRefusesTheAuthorisation",
            "git",
            Bus::WithPackageKit,
            {.resolve = {{Signal::Package, kInfoAvailable, kGitId}},
             .install = {{Signal::Status, kStatusWaitingForAuth},
                         {Signal::Error, kErrorNotAuthorized, "Failed to obtain authentication."}},
             .install_exit = kExitFailed},
            false,
            "Installazione non autorizzata.",
            false,
            {"PackageKit Resolve git", "available git 1:2.39.5-0+deb12u3",
             "PackageKit InstallPackages " + kGitId, "waiting-for-auth",
             "Failed to obtain authentication."},
            installed("git", kGitId)},
        InstallCase{"ThePolicyRefusesTheCall",
                    "git",
                    Bus::WithPackageKit,
                    {.resolve = {{Signal::Package, kInfoAvailable, kGitId}},
                     .install_error = "org.freedesktop.PackageKit.Transaction.RefusedByPolicy"},
                    false,
                    "Installazione non autorizzata.",
                    false,
                    {"PackageKit Resolve git", "available git 1:2.39.5-0+deb12u3",
                     "PackageKit InstallPackages " + kGitId},
                    installed("git", kGitId)},
        InstallCase{"ADownloadThatFails",
                    "git",
                    Bus::WithPackageKit,
                    {.resolve = {{Signal::Package, kInfoAvailable, kGitId}},
                     .install = {{Signal::Error, kErrorPackageDownloadFailed,
                                  "  Failed to fetch git_2.39.5.deb  "}},
                     .install_exit = kExitFailed},
                    false,
                    "Installazione non riuscita:   Failed to fetch git_2.39.5.deb  ",
                    false,
                    {"PackageKit Resolve git", "available git 1:2.39.5-0+deb12u3",
                     "PackageKit InstallPackages " + kGitId, "Failed to fetch git_2.39.5.deb"},
                    installed("git", kGitId)},
        InstallCase{"PackageKitVanishesMidInstall",
                    "git",
                    Bus::WithPackageKit,
                    {.resolve = {{Signal::Package, kInfoAvailable, kGitId}},
                     .install = {{Signal::Percentage, 10}, {Signal::Vanish}}},
                    false,
                    "Installazione interrotta: PackageKit non risponde più.",
                    false,
                    {"PackageKit Resolve git", "available git 1:2.39.5-0+deb12u3",
                     "PackageKit InstallPackages " + kGitId, "10%"},
                    installed("git", kGitId)},
        InstallCase{"PackageKitRefusesATransaction",
                    "git",
                    Bus::WithPackageKit,
                    {.create_error = "org.freedesktop.PackageKit.Denied"},
                    false,
                    "Impossibile avviare PackageKit: no transaction for you",
                    false,
                    {"PackageKit Resolve git"},
                    {"CreateTransaction"}},
        InstallCase{
            "DockerThenItsService",
            "docker",
            Bus::WithPackageKit,
            {.resolve = {{Signal::Package, kInfoAvailable, kDockerId}}},
            true,
            nullptr,
            true,
            {"PackageKit Resolve docker.io", "available docker.io 20.10.24+dfsg1-1+deb12u1+b6",
             "PackageKit InstallPackages " + kDockerId, "Avvio di Docker…"},
            installed("docker.io", kDockerId)},
        InstallCase{"DockerStartNeedsNoPackageKit",
                    "docker-start",
                    Bus::Absent,
                    {},
                    true,
                    nullptr,
                    true,
                    {"Avvio di Docker…"},
                    {}},
        InstallCase{"TheSystemsNodeTooOldIsNotInstalled",
                    "node-system",
                    Bus::WithPackageKit,
                    {.resolve = {{Signal::Package, kInfoAvailable, kOldNodeId}}},
                    false,
                    "La versione di Node.js del sistema (18.20.4) è troppo vecchia: serve la 20.19 "
                    "o una successiva. Installa Node di Rovidarari da questa schermata.",
                    false,
                    {"PackageKit Resolve nodejs", "available nodejs 18.20.4+dfsg-1~deb12u3"},
                    resolved("nodejs")},
        InstallCase{"AnInstalledNodeTooOldIsNotEnough",
                    "node-system",
                    Bus::WithPackageKit,
                    {.resolve = {{Signal::Package, kInfoInstalled, kOldNodeId}}},
                    false,
                    "La versione di Node.js del sistema (18.20.4) è troppo vecchia: serve la 20.19 "
                    "o una successiva. Installa Node di Rovidarari da questa schermata.",
                    false,
                    {"PackageKit Resolve nodejs", "installed nodejs 18.20.4+dfsg-1~deb12u3"},
                    resolved("nodejs")},
        InstallCase{"AnOlderInstalledNodeGivesWayToANewerOne",
                    "node-system",
                    Bus::WithPackageKit,
                    {.resolve = {{Signal::Package, kInfoInstalled, kOldNodeId},
                                 {Signal::Package, kInfoAvailable, kNewNodeId}}},
                    false,
                    nullptr,
                    false,
                    {"PackageKit Resolve nodejs", "installed nodejs 18.20.4+dfsg-1~deb12u3",
                     "available nodejs 20.19.2+dfsg-1", "PackageKit InstallPackages " + kNewNodeId},
                    installed("nodejs", kNewNodeId)},
        InstallCase{"CapitalGit", "Git", Bus::WithPackageKit, {}, false, kUnknown, false, {}, {}},
        InstallCase{
            "LeadingSpace", " git", Bus::WithPackageKit, {}, false, kUnknown, false, {}, {}},
        InstallCase{"EmptyName", "", Bus::WithPackageKit, {}, false, kUnknown, false, {}, {}},
        InstallCase{"NoPackageKitOnTheBusForGit",
                    "git",
                    Bus::Empty,
                    {},
                    false,
                    "PackageKit non è disponibile. Installa Git da git-scm.com.",
                    false,
                    {"PackageKit Resolve git"},
                    {}},
        InstallCase{
            "NoSystemBusForDocker",
            "docker",
            Bus::Absent,
            {},
            true,
            "PackageKit non è disponibile. Scarica Docker Desktop dalla pagina di download.",
            false,
            {"PackageKit Resolve docker.io"},
            {}},
        InstallCase{"NoPackageKitForNode",
                    "node-system",
                    Bus::Empty,
                    {},
                    false,
                    "PackageKit non è disponibile. Installa Node.js da nodejs.org.",
                    false,
                    {"PackageKit Resolve nodejs"},
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// An epoch is dropped up to its colon, and the rest is cut at the first "+", "-" or "~". So
// "1:2.39.5-0+deb12u3" loses "1:" and stops at the dash, giving 2.39.5, and "2:1.0~rc1-3" gives
// 1.0. An empty version stays empty.
TEST(DistributionVersion, TheUpstreamPartIsWhatIsCompared) {
  const std::pair<const char*, const char*> cases[] = {
      {"18.20.4+dfsg-1~deb12u3", "18.20.4"},
      {"1:2.39.5-0+deb12u3", "2.39.5"},
      {"20.19.2-1nodesource1", "20.19.2"},
      {"2:1.0~rc1-3", "1.0"},
      {"20.19.0", "20.19.0"},
      {"", ""},
  };
  for (const auto& [version, upstream] : cases) {
    // The version is printed with a failure, as the loop would not show otherwise which pair it
    // was.
    EXPECT_EQ(desktop_env::upstream_version(version), upstream) << version;
  }
}

// A successful system install rewrites the preference inside the stored file, and must not lose
// the path that the user picked earlier.
TEST_F(ToolInstaller, NodeOnTheSystemRecordsSystemAndKeepsTheStoredPath) {
  auto& kit = package_kit({.resolve = {{Signal::Package, kInfoAvailable, kNewNodeId}}});
  // Starts from "bundled", so that "system" afterwards can only come from this install.
  machine.tree.file("home/.rovidarari/zoz/node.json",
                    R"({"path":"/picked/node","preference":"bundled"})");
  const Json result = install("node-system");
  EXPECT_EQ(result.at("error"), nullptr);
  EXPECT_EQ(result.at("pending"), false);
  // Compares parsed values, so spacing and the order of keys in the file don't matter.
  EXPECT_EQ(Json::parse(preference_file()),
            Json::parse(R"({"path":"/picked/node","preference":"system"})"));
  EXPECT_EQ(log_lines("node"), (std::vector<std::string>{
                                   "PackageKit Resolve nodejs", "available nodejs 20.19.2+dfsg-1",
                                   "PackageKit InstallPackages " + kNewNodeId}));
  EXPECT_EQ(kit.calls(), installed("nodejs", kNewNodeId));
}

// The version check refuses 18.20.4 before anything is installed, and the choice stored earlier
// must survive that.
TEST_F(ToolInstaller, ANodeTooOldRecordsNoChoice) {
  package_kit({.resolve = {{Signal::Package, kInfoAvailable, kOldNodeId}}});
  machine.tree.file("home/.rovidarari/zoz/node.json", R"({"preference":"bundled"})");
  EXPECT_NE(install("node-system").at("error"), nullptr);
  EXPECT_EQ(Json::parse(preference_file()), Json::parse(R"({"preference":"bundled"})"));
}

// No bus is set up here: choosing the bundled Node has to work without PackageKit.
TEST_F(ToolInstaller, AnOwnNodeAlreadyThereIsRecordedWithoutADownload) {
  // The script answers with 20.19.0, the lowest version that the 20.19 requirement lets through.
  machine.tool("home/.rovidarari/runtime/node/bin/node", "echo v20.19.0");
  const Json result = install("node-bundled");
  EXPECT_EQ(result.at("error"), nullptr);
  EXPECT_EQ(result.at("pending"), false);
  EXPECT_EQ(result.at("status").at("node").at("bundled").at("available"), true);
  EXPECT_EQ(Json::parse(preference_file()), Json::parse(R"({"preference":"bundled"})"));
  // This single line is the whole log, so nothing else was reported, a download included.
  EXPECT_EQ(log_lines("node"), std::vector<std::string>{"Node di Rovidarari è già disponibile."});
}

TEST_F(ToolInstaller, APackageKitThatCannotStartRecordsNothingAndFreesTheFlag) {
  // The bus knows how to start PackageKit, but what it starts exits at once.
  use_bus();
  // The bus lists the name as one it can start, yet each attempt fails because the program exits
  // without claiming it.
  bus->add_service("org.freedesktop.PackageKit", "/bin/false");
  // The second round shows that the first one freed the flag: a flag still held would answer with
  // the busy text, which is not a record and would not parse.
  for (const char* tool : {"git", "node-system"}) {
    const Json result = install(tool);
    // Stops the test here, since reading a null error as a string in the next check would throw.
    ASSERT_TRUE(result.at("error").is_string()) << tool;
    // Only the beginning is compared, because the rest is the bus's own wording.
    EXPECT_TRUE(
        result.at("error").get<std::string>().starts_with("Impossibile avviare PackageKit: "))
        << result.at("error");
    EXPECT_EQ(result.at("pending"), false);
    EXPECT_EQ(result.at("status").at("installer"), "winget");  // it can be started, or so it says
  }
  std::vector<std::string> logs;
  for (const auto& event : caller.shell.events_named("desktop-env-log")) {
    logs.push_back(Json::parse(event.payload_json).at("tool"));
  }
  // Each failed run logs one line and then stops, under the name its tool logs with.
  EXPECT_EQ(logs, (std::vector<std::string>{"git", "node"}));
  // A node-system that failed must not leave a preference behind, not even a new file.
  EXPECT_FALSE(fs::exists(engine::node_preference_file(machine.tree / "home")));
}

// Three marker files put the threads in step. The first install is held inside InstallPackages,
// where another one must be refused. Creating "go" lets it finish, after which its status runs the
// git script, which creates "probing" and waits for "probed". During that wait the install is
// over, so a new request must not be told that one is running.
TEST_F(ToolInstaller, OneStepAtATimeButItsProbeHoldsNoOneBack) {
  // The install waits for "go"; the probe's git waits for "probed".
  const fs::path go = machine.tree / "path/go";
  package_kit({.resolve = {{Signal::Package, kInfoAvailable, kGitId}}, .before_install = [go] {
                 while (!fs::exists(go)) std::this_thread::sleep_for(20ms);
               }});
  machine.tool("path/git",
               "touch \"${0%/*}/probing\"\n"
               "while [ ! -e \"${0%/*}/probed\" ]; do sleep 0.02; done\necho git version 2.39.0");
  // Started and not called, because it can't resolve before this test creates "go". Three log
  // lines mean that it has looked git up and announced InstallPackages.
  auto first = caller.start("desktop_env_install", {{"tool", "git"}});
  while (log_lines("git").size() < 3) std::this_thread::sleep_for(10ms);

  EXPECT_EQ(caller.call("desktop_env_install", {{"tool", "docker-start"}}),
            "error: Installazione già in corso.");
  // The first install must still be waiting, or the refusal above would prove nothing.
  EXPECT_EQ(first.wait_for(100ms), std::future_status::timeout);

  // Releases the install; the loop after it waits until the git script is known to be running.
  machine.tree.file("path/go");
  while (!fs::exists(machine.tree / "path/probing")) std::this_thread::sleep_for(10ms);
  // Started while the probe still waits. A blocking call could hang here, since its own answer
  // carries a status too and "probed" is written only on the next line.
  auto second = caller.start("desktop_env_install", {{"tool", "Git"}});
  machine.tree.file("path/probed");
  EXPECT_EQ(Json::parse(CommandCaller<>::text_of(std::move(first))).at("error"), nullptr);
  // The unknown name is a cheap second request: what counts is that it gets a record and not the
  // busy text.
  EXPECT_EQ(Json::parse(CommandCaller<>::text_of(std::move(second))).at("error"), kUnknown);
}

TEST_F(ToolInstaller, SignalsFromAnotherSenderOnTheTransactionsPathAreIgnored) {
  // A stranger on the bus sends a Finished and an error for the transaction it
  // guesses; only PackageKit's own signals count.
  use_bus();
  const std::string address = bus->address();
  std::atomic<bool> forged{false};
  // The hook runs while InstallPackages is still unanswered, so the false signals arrive before
  // any real one of that transaction.
  package_kit(
      {.resolve = {{Signal::Package, kInfoAvailable, kGitId}},
       .before_install = [address, &forged] {
         GDBusConnection* stranger = g_dbus_connection_new_for_address_sync(
             address.c_str(),
             static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
             nullptr, nullptr, nullptr);
         if (!stranger) return;
         for (const char* path : {"/1_standin", "/2_standin"}) {
           g_dbus_connection_emit_signal(
               stranger, nullptr, path, "org.freedesktop.PackageKit.Transaction", "ErrorCode",
               g_variant_new("(us)", kErrorNotAuthorized, "forged"), nullptr);
           // A client that believed this would take the install as ended with 2, the failed exit,
           // and report an error.
           g_dbus_connection_emit_signal(stranger, nullptr, path,
                                         "org.freedesktop.PackageKit.Transaction", "Finished",
                                         g_variant_new("(uu)", 2u, 1u), nullptr);
         }
         g_dbus_connection_flush_sync(stranger, nullptr, nullptr);
         g_dbus_connection_close_sync(stranger, nullptr, nullptr);
         g_object_unref(stranger);
         // Set last, so the test can't pass merely because the stranger failed to connect and sent
         // nothing.
         forged = true;
       }});
  const Json result = install("git");
  EXPECT_TRUE(forged);
  EXPECT_EQ(result.at("error"), nullptr);
  // A null error alone would not show that the false message stayed out of the log.
  for (const auto& line : log_lines("git")) EXPECT_NE(line, "forged");
}

}  // namespace
}  // namespace ruvovi::testing
