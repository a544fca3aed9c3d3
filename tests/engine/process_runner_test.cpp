#include "platform/process_runner.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <future>
#include <thread>

#include "engine/support/folder_fixture.hpp"
#include "engine/support/proc_files.hpp"
#include "platform/environment.hpp"

namespace ruvovi {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The application's own environment asks Git for prompts; set before main, so
// before the environment is read and before any thread runs.
const bool kPromptsAsked = ::setenv("GIT_TERMINAL_PROMPT", "1", 1) == 0;

Result<RunOutput> shell(const std::string& script, std::chrono::nanoseconds limit = 2s) {
  return run_with_timeout("/bin/sh", {"-c", script}, limit);
}

TEST(ProcessRunner, CollectsOutputAndExitCode) {
  ASSERT_TRUE(kPromptsAsked);
  ASSERT_EQ(Environment::process().get("GIT_TERMINAL_PROMPT"), "1");
  struct Case {
    const char* script;
    std::string out, err;
    int code;
  };
  const Case cases[] = {
      {"printf abc; printf x >&2; exit 3", "abc", "x", 3},
      {"true", "", "", 0},
      {"printf '\\377\\376'", "\xff\xfe", "", 0},
      {"printf %s \"$GIT_TERMINAL_PROMPT\"", "0", "", 0},
      {"kill -9 $$", "", "", 137},
  };
  for (const auto& c : cases) {
    auto run = shell(c.script);
    ASSERT_TRUE(run) << c.script << ": " << run.error();
    EXPECT_EQ(run->stdout_bytes, c.out) << c.script;
    EXPECT_EQ(run->stderr_bytes, c.err) << c.script;
    EXPECT_EQ(run->exit_code, c.code) << c.script;
  }
}

TEST(ProcessRunner, AMissingProgramFailsAtOnce) {
  auto run = run_with_timeout("/no/such/program", {"-v"}, 2s);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "No such file or directory (os error 2)");
}

TEST(ProcessRunner, TheLimitKillsTheProgramAndLeavesNoZombie) {
  engine::fixtures::FolderFixture tree;
  const auto pid_file = tree / "pid";
  const auto start = Clock::now();
  auto run = shell("echo $$ > '" + pid_file.string() + "'; exec sleep 30", 300ms);
  const auto took = Clock::now() - start;
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "timeout");
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 10s);  // far from the program's 30 s
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0) << "killed and reaped, not left a zombie";
}

TEST(ProcessRunner, AStopEndsTheRunAndItsWholeGroupLongBeforeTheLimit) {
  engine::fixtures::FolderFixture tree;
  const auto pids = tree / "pids";
  std::stop_source stop;
  auto running = std::async(std::launch::async, [&] {
    return run_with_timeout("/bin/sh",
                            {"-c", "sleep 600 & echo $! >> '" + pids.string() + "'; echo $$ >> '" +
                                       pids.string() + "'; wait"},
                            std::chrono::hours(1), stop.get_token());
  });
  std::vector<pid_t> started;
  for (int i = 0; i < 1000 && started.size() < 2; ++i) {
    std::this_thread::sleep_for(20ms);
    started.clear();
    std::ifstream in(pids);
    for (pid_t pid = 0; in >> pid;) started.push_back(pid);
  }
  ASSERT_EQ(started.size(), 2u);
  stop.request_stop();
  ASSERT_EQ(running.wait_for(60s), std::future_status::ready) << "the run went on after its stop";
  const auto run = running.get();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "stopped");
  for (pid_t pid : started) EXPECT_TRUE(testing::eventually_ended(pid)) << pid;
  EXPECT_EQ(run_with_timeout("/bin/true", {}, 1h, stop.get_token()).error(), "stopped")
      << "a run asked to stop before it starts starts no program";
}

TEST(ProcessRunner, OutputHeldOpenByABackgroundProcessIsGivenUpAfter300Ms) {
  engine::fixtures::FolderFixture tree;
  const auto pid_file = tree / "pid";
  const auto start = Clock::now();
  auto run =
      shell("sleep 30 2>/dev/null & echo $! > '" + pid_file.string() + "'; echo hi; printf e >&2");
  const auto took = Clock::now() - start;
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->stdout_bytes, "");
  EXPECT_EQ(run->stderr_bytes, "e");
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 10s);  // far from the background program's 30 s
  pid_t background = 0;
  std::ifstream(pid_file) >> background;
  ASSERT_GT(background, 0);
  EXPECT_TRUE(testing::eventually_ended(background))
      << "what the program left behind ends with the run";
}

}  // namespace
}  // namespace ruvovi
