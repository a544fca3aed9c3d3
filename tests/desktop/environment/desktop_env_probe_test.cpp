// The timed probe, the log event and the start of Docker Desktop.
#include <gtest/gtest.h>
#include <unistd.h>

#include "desktop/environment/desktop_env_log.hpp"
#include "desktop/environment/docker_probe.hpp"
#include "desktop_env_fixture.hpp"
#include "engine/support/proc_files.hpp"
#include "system/stand_in_programs.hpp"

namespace ruvovi::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::size_t thread_count() { return read_process_usage().threads; }

const std::string kTooSlowStatus =
    R"({"docker":{"downloadUrl":"https://docs.docker.com/desktop/setup/install/linux/",)"
    R"("installed":false,"path":null,"running":false,"version":null},)"
    R"("git":{"downloadUrl":"https://git-scm.com/downloads","error":"Verifica ambiente troppo )"
    R"(lenta.","installHint":"","installed":false,"path":null,"version":null},"installer":null,)"
    R"("node":{"active":null,"bundled":{"available":false,"path":null,"version":null},)"
    R"("error":"Verifica ambiente troppo lenta.","preference":null,"ready":false,)"
    R"("system":{"available":false,"path":null,"version":null}},"os":"linux","ready":false})";

const std::string kTooSlowNodeStatus =
    R"({"bundledPath":null,"bundledVersion":null,"customPath":"/picked/node",)"
    R"("detectedPath":null,"detectedVersion":null,"error":"Verifica ambiente troppo lenta.",)"
    R"("path":null,"preference":null,"source":"missing","version":null})";

TEST(DesktopEnvProbe, StatusRequestsWaitFiveSeconds) {
  EXPECT_EQ(desktop_env::DesktopEnvSettings{}.probe_wait, std::chrono::seconds(5));
}

TEST(DesktopEnvProbe, ASlowProbeAnswersTheErrorStatusAndItsLateResultIsDropped) {
  DesktopEnvMachine machine;
  machine.tree.file("home/.rovidarari/zoz/node.json",
                    R"({"path":"/picked/node","preference":"system"})");
  auto settings = machine.settings();
  settings.probe_wait = 300ms;
  // One blocking thread at most, so the pool cannot grow while threads are counted.
  FakeShell shell;
  Runtime runtime{2, 1};
  States states;
  App app{shell, runtime, states};
  Dispatcher dispatcher(app, desktop_env::desktop_env_command_rows(settings));
  auto call = [&dispatcher](const std::string& name) {
    return answer_text(start_call(dispatcher, name, Json::object(), "main"));
  };
  // A quick probe first, so the pool's thread is there before counting; its own
  // helpers may still be ending, so the baseline is read once the count holds still.
  ASSERT_NE(call("desktop_env_status"), kTooSlowStatus);
  std::size_t threads = thread_count();
  for (int still = 0, tries = 0; still < 10 && tries < 250; ++tries) {
    std::this_thread::sleep_for(20ms);
    const std::size_t now = thread_count();
    still = now == threads ? still + 1 : 0;
    threads = now;
  }
  const auto descriptors = open_descriptors(::getpid());

  const fs::path git =
      machine.tool("sys/usr/bin/git", "echo $$ >> \"${0%/*}/pids\"; exec sleep 100");
  EXPECT_EQ(call("desktop_env_status"), kTooSlowStatus);
  EXPECT_EQ(call("zoz_node_status"), kTooSlowNodeStatus);

  // Each late probe ends at its own time limits; nothing of it stays behind.
  const std::string pids = wait_for_lines(git.parent_path() / "pids", 2);
  std::istringstream each(pids);
  for (pid_t pid; each >> pid;) EXPECT_TRUE(eventually_ended(pid)) << pid;
  bool drained = false;
  for (int tries = 0; tries < 250 && !drained; ++tries) {
    std::this_thread::sleep_for(20ms);
    drained =
        thread_count() <= threads && open_descriptors(::getpid()).size() <= descriptors.size();
  }
  EXPECT_TRUE(drained) << thread_count() << " threads, " << threads << " before";
  fs::remove(git);
  EXPECT_NE(call("desktop_env_status"), kTooSlowStatus);
}

TEST(DesktopEnvLog, LinesGoOutTrimmedAndBlankOnesNot) {
  FakeShell shell;
  for (const char* line :
       {"", " \t\r\n", "\u00A0\u3000", "  Download di Node.js v20.19.0…\r", "è\u2028"}) {
    desktop_env::emit_desktop_env_log(shell, "node", line);
  }
  std::vector<std::string> payloads;
  for (const auto& event : shell.events_named("desktop-env-log")) {
    EXPECT_EQ(event.target, "*");
    payloads.push_back(event.payload_json);
  }
  EXPECT_EQ(payloads,
            (std::vector<std::string>{R"({"line":"Download di Node.js v20.19.0…","tool":"node"})",
                                      R"({"line":"è","tool":"node"})"}));
}

TEST(DesktopEnvLog, DockerDesktopStartsAsTheUsersServiceAfterItsLogLine) {
  DesktopEnvMachine machine;
  const fs::path systemctl =
      machine.tool("sys/usr/bin/systemctl", "printf '%s\\n' \"$@\" > \"${0%/*}/args\"");
  const auto places = engine::node_search_places(machine.places());
  FakeShell shell;
  EXPECT_EQ(desktop_env::start_docker_desktop(shell, places), Result<bool>(true));
  EXPECT_EQ(wait_for_lines(systemctl.parent_path() / "args", 3), "--user\nstart\ndocker-desktop\n");

  fs::remove(systemctl);
  EXPECT_EQ(
      desktop_env::start_docker_desktop(shell, places),
      Result<bool>(fail("Avvio di Docker non riuscito: No such file or directory (os error 2)")));
  const std::string logged = R"({"line":"Avvio di Docker…","tool":"docker"})";
  auto events = shell.events_named("desktop-env-log");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload_json, logged);
  EXPECT_EQ(events[1].payload_json, logged);
}

}  // namespace
}  // namespace ruvovi::testing
