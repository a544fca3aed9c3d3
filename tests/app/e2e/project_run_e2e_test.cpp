// Project runs from the page of the real application: a dev server's states and
// output reach the page, a stop ends its whole process group, and a run left going
// ends with the application.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "engine/support/proc_files.hpp"
#include "shell_fixture.hpp"

namespace ruvovi::testing {
namespace {

using namespace std::chrono_literals;

// The fixture dev server: a sleeping grandchild, then "Local: http://localhost:<port>/".
const std::string kDevServer = "'" RUVOVI_ENGINE_NODE "' '" RUVOVI_DEV_SERVER "'";

// No live process is left in the group; zombies wait for whoever reaps orphans.
bool group_ended(pid_t pgid) {
  if (kill(-pgid, 0) != 0 && errno == ESRCH) return true;
  std::error_code ignored;
  for (const auto& each : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string stat = read_proc_file(each.path() / "stat");
    const auto fields = stat.rfind(") ");
    if (fields == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    int group = 0;
    std::istringstream(stat.substr(fields + 2)) >> state >> parent >> group;
    if (group == pgid && state != 'Z') return false;
  }
  return true;
}

Json run_request(const std::filesystem::path& cwd) {
  return {{"cwd", cwd.string()}, {"command", kDevServer}, {"until", "Local:"}};
}

TEST_F(ShellEndToEnd, APageRunsAProjectSeesItsOutputAndItsStopEndsTheWholeGroup) {
  const auto project = home.root() / "project";
  const auto left = home.root() / "left running";
  for (const auto& folder : {project, left}) std::filesystem::create_directories(folder);
  auto app = start_shown();

  app->run("project-run " + run_request(project).dump());
  const auto reported = app->report("project-run", 60s);
  ASSERT_TRUE(reported);
  const Json& run = (*reported)["value"];
  const Json& started = run["started"]["ok"];
  ASSERT_TRUE(started.is_object()) << run;
  EXPECT_EQ(started["cwd"], std::filesystem::canonical(project).string()) << run;
  EXPECT_EQ(started["state"], "ready") << run;
  EXPECT_TRUE(started["previewUrl"].get<std::string>().starts_with("http://localhost:")) << run;
  EXPECT_EQ(run["states"], Json({"starting", "running", "ready", "stopped"})) << run;
  pid_t grandchild = 0;
  bool announced = false;
  for (const auto& line : run["lines"]) {
    const std::string text = line;
    if (text.starts_with("grandchild ")) grandchild = std::stoi(text.substr(11));
    announced = announced || text.find("Local:") != std::string::npos;
  }
  EXPECT_TRUE(announced) << run;
  ASSERT_GT(grandchild, 0) << run;
  const Json& stopped = run["stopped"]["ok"];
  EXPECT_EQ(stopped["state"], "stopped") << run;
  EXPECT_EQ(stopped["pid"], started["pid"]) << run;
  EXPECT_TRUE(group_ended(started["pid"].get<pid_t>())) << run;
  EXPECT_TRUE(process_ended(grandchild)) << run;

  app->run("project-run-left " + run_request(left).dump());
  const Json going = outcome_of(*app, "project-run-left");
  ASSERT_EQ(going["ok"]["state"], "running") << going;
  app->run("quit");
  const auto exit = app->wait_exit(10s);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code(), 0);
  EXPECT_TRUE(eventually([&] { return processes_with_token(home.token()) == 0; }, 30s));
  EXPECT_TRUE(group_ended(going["ok"]["pid"].get<pid_t>()));
}

}  // namespace
}  // namespace ruvovi::testing
