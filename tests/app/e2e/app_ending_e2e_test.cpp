// How the application ends leaves nothing it started running. Killed with SIGKILL
// mid-session: not an agent program with its child and grandchildren, a project run or
// an MCP server with a child of its own, and the next start finds a sound state. Quit
// while it asks a runtime that never answers for its version: it exits all the same.
#include <gtest/gtest.h>
#include <signal.h>

#include "engine/support/proc_files.hpp"
#include "shell_fixture.hpp"
#include "standin_claude.hpp"

namespace ruvovi::testing {
namespace {

using namespace std::chrono_literals;

// The single quotes keep each path one word under shell rules, even with spaces in it.
const std::string kDevServer = "'" RUVOVI_ENGINE_NODE "' '" RUVOVI_DEV_SERVER "'";

// Flattens the setup report into one list, skipping a value that is not a number. With a family of
// three and the other three ids present it gives six.
std::vector<pid_t> started_pids(const Json& setup) {
  std::vector<pid_t> pids;
  for (const auto& pid : setup["family"]) pids.push_back(pid.get<pid_t>());
  for (const Json& pid : {setup["started"]["ok"]["pid"], setup["runGrandchild"], setup["mcpChild"]})
    if (pid.is_number()) pids.push_back(pid.get<pid_t>());
  return pids;
}

// Starts each kind of process, kills the application, checks by token and by id that they end,
// then starts again in the same home and asks about the old session and run.
TEST_F(ShellEndToEnd, NothingOutlivesAnApplicationKilledMidSessionAndTheNextStartIsSound) {
  place_standin_claude(home.root());
  const auto project = home.root() / "project";
  std::filesystem::create_directories(project);
  const Json server{{"id", "fixture"},
                    {"transport", "stdio"},
                    {"command", RUVOVI_ENGINE_NODE},
                    {"args", Json::array({RUVOVI_MCP_FIXTURE})},
                    // The fixture's environment is its own: it carries the test's token only so.
                    {"env", {{"RUVOVI_E2E_TOKEN", home.token()}}}};
  auto app = start_shown();
  app->run("crash-setup " + Json{{"cwd", home.root().string()},
                                 {"project", project.string()},
                                 {"run", kDevServer},
                                 {"server", server}}
                                .dump());
  const Json setup = outcome_of(*app, "crash-setup");
  // These conditions come before the kill because the later checks would also pass if nothing had
  // ever been started.
  ASSERT_EQ(setup["prompted"]["ok"]["state"], "running") << setup;
  ASSERT_EQ(setup["family"].size(), 3u) << setup;
  ASSERT_EQ(setup["started"]["ok"]["state"], "running") << setup;
  ASSERT_TRUE(setup["runGrandchild"].is_number()) << setup;
  ASSERT_TRUE(setup["mcpChild"].is_number()) << setup;
  const std::vector<pid_t> started = started_pids(setup);
  for (pid_t pid : started) ASSERT_FALSE(process_ended(pid)) << pid << " " << setup;

  // A positive id signals the application alone, not its process group, so its descendants have to
  // end by some other means than this signal.
  ASSERT_EQ(kill(app->pid(), SIGKILL), 0);
  const auto exit = app->wait_exit(30s);
  ASSERT_TRUE(exit);
  // The expected code follows the shell's convention for a death by signal: 128 + 9 = 137.
  EXPECT_EQ(exit->code(), 128 + SIGKILL);
  // Descendants may end a little after the application, so the count is polled. The token still
  // finds them once their parent is gone.
  EXPECT_TRUE(eventually([&] { return processes_with_token(home.token()) == 0; }, 60s))
      << processes_with_token(home.token()) << " processes of the test remain";
  // The ids are checked as well, since a process started without the token in its environment
  // would be missing from the count.
  for (pid_t pid : started) EXPECT_TRUE(process_ended(pid)) << pid << " remains; " << setup;

  auto next = start_shown();
  next->run("invoke " +
            Json{{"command", "zoz_wait_prompt"}, {"args", {{"sessionKey", "e2e-crash"}}}}.dump());
  // An unknown session is an error, while a project without a run is a success holding null, as
  // the next check expects.
  EXPECT_EQ(outcome_of(*next, "zoz_wait_prompt"),
            (Json{{"err", "Sessione sconosciuta: e2e-crash"}}));
  next->run("invoke " +
            Json{{"command", "get_project_run"}, {"args", {{"cwd", project.string()}}}}.dump());
  EXPECT_EQ(outcome_of(*next, "get_project_run"), (Json{{"ok", nullptr}}));
  EXPECT_EQ(entries_in(home.root() / ".rovidarari/zoz/runs"), 0u) << "records of ended runs";
  next->run("sessions");
  // This scenario's result is fetched under the name "outcome", not under the scenario's own name.
  const Json done = outcome_of(*next, "outcome");
  EXPECT_EQ(done["ok"]["state"], "completed") << done;
  next->run("quit");
  const auto quit = next->wait_exit(30s);
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->code(), 0);
  EXPECT_TRUE(eventually([&] { return processes_with_token(home.token()) == 0; }, 60s));
}

TEST_F(ShellEndToEnd, AQuitEndsARuntimeProbeThatWouldNeverAnswer) {
  const auto probes = home.root() / "probes";
  const auto node = home.root() / ".volta/bin/node";  // looked at before PATH
  std::filesystem::create_directories(node.parent_path());
  // `$$` is the shell's process id and `exec` keeps it, so the id in the file is that of the
  // sleeping program. The temporary stream closes at the end of the statement, before the script
  // can be run.
  std::ofstream(node) << "#!/bin/sh\necho $$ >> '" << probes.string() << "'\nexec sleep 3600\n";
  std::filesystem::permissions(node, std::filesystem::perms(0755));
  auto app = start_shown();
  app->run("engine");
  pid_t probe = 0;
  // Each try opens the file anew and fails while it is missing or empty. The quit is thus sent
  // only once the probe is known to have started.
  ASSERT_TRUE(eventually([&] { return bool(std::ifstream(probes) >> probe); }, 60s));
  app->run("quit");
  // The probe sleeps for 3600 seconds, so an exit within 60 cannot come from the probe finishing
  // by itself.
  const auto exit = app->wait_exit(60s);
  ASSERT_TRUE(exit) << "the probe held the quit";
  EXPECT_EQ(exit->code(), 0);
  EXPECT_TRUE(process_ended(probe)) << "the probe's program outlived the application";
  EXPECT_TRUE(eventually([&] { return processes_with_token(home.token()) == 0; }, 60s));
}

}  // namespace
}  // namespace ruvovi::testing
