// `desktop_env_install` over a fixture machine: stand-in winget, systemctl and git
// scripts, the log lines each run sends and the record it resolves with.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "desktop_env_fixture.hpp"
#include "engine/node_preference.hpp"

namespace ruvovi::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kWingetArgs =
    " -e --source winget --accept-package-agreements --accept-source-agreements";

struct InstallCase {
  const char* name;
  std::string tool;
  std::optional<std::string> winget;  // the stand-in's body; none: no winget
  bool systemctl;
  Json error;
  bool pending;
  // The log lines after the command line (when winget runs), in any order.
  std::vector<std::string> output;
  const char* command_identifier = nullptr;  // winget's --id
};

class ToolInstaller : public ::testing::TestWithParam<InstallCase> {
 protected:
  ToolInstaller() { machine.tree.folder("path"); }

  std::vector<std::string> log_lines(const std::string& tool) {
    std::vector<std::string> lines;
    for (const auto& event : caller.shell.events_named("desktop-env-log")) {
      const Json payload = Json::parse(event.payload_json);
      EXPECT_EQ(payload.at("tool"), tool);
      lines.push_back(payload.at("line").get<std::string>());
    }
    return lines;
  }
  Json install(const std::string& tool) {
    return Json::parse(caller.call("desktop_env_install", {{"tool", tool}}));
  }
  std::string preference_file() const {
    std::ifstream in(engine::node_preference_file(machine.tree / "home"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  DesktopEnvMachine machine;
  CommandCaller<> caller{desktop_env::desktop_env_command_rows(machine.settings())};
};

std::string log_name_of(const std::string& tool) {
  if (tool.starts_with("docker")) return "docker";
  if (tool.starts_with("node")) return "node";
  return "git";
}

TEST_P(ToolInstaller, ResolvesWithTheStepsOutcomeAndAFreshStatus) {
  const InstallCase& c = GetParam();
  if (c.winget) machine.tool("path/winget", *c.winget);
  if (c.systemctl) machine.tool("sys/usr/bin/systemctl", "exit 0");

  const Json result = install(c.tool);

  EXPECT_EQ(result.at("error"), c.error);
  EXPECT_EQ(result.at("pending"), c.pending);
  EXPECT_EQ(result.at("status"), Json::parse(caller.call("desktop_env_status")));
  std::vector<std::string> lines = log_lines(log_name_of(c.tool));
  if (c.command_identifier) {
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
              machine.at_root("@/path/winget install --id ") + c.command_identifier + kWingetArgs);
    lines.erase(lines.begin());
  }
  std::ranges::sort(lines);
  std::vector<std::string> expected = c.output;
  std::ranges::sort(expected);
  EXPECT_EQ(lines, expected);
}

const char* const kUnknown = "Componente non riconosciuto.";

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolInstaller,
    ::testing::Values(
        InstallCase{"GitPrintsLinesOfEveryShape",
                    "git",
                    "printf '\\n   \\n  padded  \\nwindows line\\r\\n'\n"
                    "printf 'to stderr\\n\\n' >&2\nprintf 'no line feed'",
                    false,
                    nullptr,
                    false,
                    {"padded", "windows line", "to stderr", "no line feed"},
                    "Git.Git"},
        InstallCase{"GitFails",
                    "git",
                    "echo trying\nexit 3",
                    false,
                    "Installazione non riuscita (codice 3).",
                    false,
                    {"trying"},
                    "Git.Git"},
        InstallCase{"InvalidUtf8StopsOnlyItsPipe",
                    "git",
                    "printf 'before\\n\\377bad\\nafter\\n'\nsleep 0.1\nprintf 'err ok\\n' >&2",
                    false,
                    nullptr,
                    false,
                    {"before", "err ok"},
                    "Git.Git"},
        InstallCase{"AChildLeftHoldingThePipesEndsWithIt",
                    "git",
                    "sleep 100 &\necho started",
                    false,
                    nullptr,
                    false,
                    {"started"},
                    "Git.Git"},
        InstallCase{"DockerThenItsService",
                    "docker",
                    "exit 0",
                    true,
                    nullptr,
                    true,
                    {"Avvio di Docker…"},
                    "Docker.DockerDesktop"},
        InstallCase{"DockerStartNeedsNoWinget",
                    "docker-start",
                    std::nullopt,
                    true,
                    nullptr,
                    true,
                    {"Avvio di Docker…"}},
        InstallCase{"CapitalGit", "Git", "exit 0", false, kUnknown, false, {}},
        InstallCase{"LeadingSpace", " git", "exit 0", false, kUnknown, false, {}},
        InstallCase{"EmptyName", "", "exit 0", false, kUnknown, false, {}},
        InstallCase{"NoWingetForGit",
                    "git",
                    std::nullopt,
                    false,
                    "Winget non è disponibile. Installa Git da git-scm.com.",
                    false,
                    {}},
        InstallCase{"NoWingetForDocker",
                    "docker",
                    std::nullopt,
                    true,
                    "Winget non è disponibile. Scarica Docker Desktop dalla pagina di download.",
                    false,
                    {}},
        InstallCase{"NoWingetForNode",
                    "node-system",
                    std::nullopt,
                    false,
                    "Winget non è disponibile. Installa Node.js da nodejs.org.",
                    false,
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolInstaller, NodeOnTheSystemRecordsSystemAndKeepsTheStoredPath) {
  machine.tool("path/winget", "exit 0");
  machine.tree.file("home/.rovidarari/zoz/node.json",
                    R"({"path":"/picked/node","preference":"bundled"})");
  const Json result = install("node-system");
  EXPECT_EQ(result.at("error"), nullptr);
  EXPECT_EQ(result.at("pending"), false);
  EXPECT_EQ(Json::parse(preference_file()),
            Json::parse(R"({"path":"/picked/node","preference":"system"})"));
  EXPECT_EQ(log_lines("node"),
            std::vector<std::string>{machine.at_root("@/path/winget install --id ") +
                                     "OpenJS.NodeJS.LTS" + kWingetArgs});
}

TEST_F(ToolInstaller, AnOwnNodeAlreadyThereIsRecordedWithoutADownload) {
  machine.tool("home/.rovidarari/runtime/node/bin/node", "echo v20.19.0");
  const Json result = install("node-bundled");
  EXPECT_EQ(result.at("error"), nullptr);
  EXPECT_EQ(result.at("pending"), false);
  EXPECT_EQ(result.at("status").at("node").at("bundled").at("available"), true);
  EXPECT_EQ(Json::parse(preference_file()), Json::parse(R"({"preference":"bundled"})"));
  EXPECT_EQ(log_lines("node"), std::vector<std::string>{"Node di Rovidarari è già disponibile."});
}

TEST_F(ToolInstaller, AnInstallerThatCannotStartRecordsNothingAndFreesTheFlag) {
  // Executable, but its interpreter is missing: the start itself fails.
  const fs::path winget = machine.tree.file("path/winget", "#!/nowhere/sh\n", true);
  const std::string error = "Impossibile avviare " + winget.string() +
                            ": No such file or directory (os error 2)";
  for (const char* tool : {"git", "node-system"}) {
    const Json result = install(tool);
    EXPECT_EQ(result.at("error"), error) << tool;
    EXPECT_EQ(result.at("pending"), false);
  }
  std::vector<std::string> logs;  // only each run's command line
  for (const auto& event : caller.shell.events_named("desktop-env-log")) {
    logs.push_back(Json::parse(event.payload_json).at("tool"));
  }
  EXPECT_EQ(logs, (std::vector<std::string>{"git", "node"}));
  EXPECT_FALSE(fs::exists(engine::node_preference_file(machine.tree / "home")));
}

TEST_F(ToolInstaller, OneStepAtATimeButItsProbeHoldsNoOneBack) {
  // winget waits for "go"; the probe's git waits for "probed".
  machine.tool("path/winget", "while [ ! -e \"${0%/*}/go\" ]; do sleep 0.02; done");
  machine.tool("path/git",
               "touch \"${0%/*}/probing\"\n"
               "while [ ! -e \"${0%/*}/probed\" ]; do sleep 0.02; done\necho git version 2.39.0");
  auto first = caller.start("desktop_env_install", {{"tool", "git"}});
  while (log_lines("git").empty()) std::this_thread::sleep_for(10ms);

  EXPECT_EQ(caller.call("desktop_env_install", {{"tool", "docker-start"}}),
            "error: Installazione già in corso.");
  EXPECT_EQ(first.wait_for(100ms), std::future_status::timeout);

  machine.tree.file("path/go");
  while (!fs::exists(machine.tree / "path/probing")) std::this_thread::sleep_for(10ms);
  auto second = caller.start("desktop_env_install", {{"tool", "Git"}});
  machine.tree.file("path/probed");
  EXPECT_EQ(Json::parse(CommandCaller<>::text_of(std::move(first))).at("error"), nullptr);
  EXPECT_EQ(Json::parse(CommandCaller<>::text_of(std::move(second))).at("error"), kUnknown);
}

}  // namespace
}  // namespace ruvovi::testing
