#include "platform/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/support/proc_files.hpp"
#include "platform/home_folder.hpp"
#include "support/temp_folder.hpp"

namespace ruvovi {
namespace {

using namespace std::chrono_literals;

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, n);
  return out;
}

SpawnOptions shell(std::string script) {
  SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", std::move(script)};
  options.environment = Environment({{"ONLY", "this"}, {"PATH", "/usr/bin:/bin"}});
  options.stdout_mode = StdioPipe{};
  return options;
}

TEST(ChildProcessTest, RunsWithExactlyTheGivenEnvironmentFolderAndStreams) {
  auto options = shell("env | sort; pwd; cat");
  options.working_dir = "/tmp";
  options.stdin_mode = StdioPipe{};
  auto child = spawn_child(options);
  ASSERT_TRUE(child) << child.error();
  ASSERT_EQ(::write((*child)->stdin_pipe.get(), "fed\n", 4), 4);
  (*child)->stdin_pipe.reset();
  std::string out = read_all((*child)->stdout_pipe.get());
  EXPECT_EQ((*child)->wait().code(), 0);
  EXPECT_NE(out.find("ONLY=this\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("HOME="), std::string::npos) << "nothing inherited";
  EXPECT_NE(out.find("/tmp\nfed\n"), std::string::npos) << out;
}

TEST(ChildProcessTest, MissingProgramIsAnOsErrorNotAChild) {
  SpawnOptions options;
  options.program = "/nonexistent/program";
  auto child = spawn_child(options);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "No such file or directory (os error 2)");
}

pid_t read_pid_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line.empty() ? -1 : std::stoi(line);
}

TEST(ChildProcessTest, GroupKillReachesGrandchildrenAndCodeIs128PlusSignal) {
  auto options = shell("sleep 30 & echo $!; wait");
  options.group = ProcessGroup::OwnGroup;
  auto child = spawn_child(options);
  ASSERT_TRUE(child);
  const pid_t grandchild = read_pid_line((*child)->stdout_pipe.get());
  (*child)->kill();
  EXPECT_EQ((*child)->wait().code(), 128 + SIGKILL);
  EXPECT_TRUE(testing::eventually_ended(grandchild));
  (*child)->kill();  // after reaping: a no-op, never a signal to a recycled pid
}

TEST(ChildProcessTest, WhatALeaderLeavesInItsGroupDiesWhenItIsReaped) {
  enum class Reaping { Wait, TryWait, Dropped };
  struct Case {
    const char* name;
    ProcessGroup group;
    Reaping reaping;
    bool grandchild_lives;
  };
  const Case cases[] = {
      {"own group, waited", ProcessGroup::OwnGroup, Reaping::Wait, false},
      {"own group, polled", ProcessGroup::OwnGroup, Reaping::TryWait, false},
      {"own group, reaped in the background", ProcessGroup::OwnGroup, Reaping::Dropped, false},
      {"new session, waited", ProcessGroup::NewSession, Reaping::Wait, false},
      {"detached: what it opened lives on", ProcessGroup::Detached, Reaping::Wait, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = shell("sleep 30 >/dev/null & echo $!; exit 0");
    options.group = c.group;
    auto child = spawn_child(options);
    ASSERT_TRUE(child);
    const pid_t grandchild = read_pid_line((*child)->stdout_pipe.get());
    ASSERT_GT(grandchild, 0);
    if (c.reaping == Reaping::Wait) {
      EXPECT_EQ((*child)->wait().code(), 0);
    } else if (c.reaping == Reaping::TryWait) {
      while (!(*child)->try_wait()) std::this_thread::sleep_for(5ms);
    } else {
      child->reset();
    }
    if (c.grandchild_lives) {
      std::this_thread::sleep_for(50ms);
      EXPECT_FALSE(testing::process_ended(grandchild));
      ::kill(grandchild, SIGKILL);
    } else {
      EXPECT_TRUE(testing::eventually_ended(grandchild));
    }
  }
}

// A program started detached (a session of its own, as Node's `detached` does) still
// goes when its starter is killed.
TEST(ChildProcessTest, KillTakesTheGroupsItsDescendantsMadeForThemselves) {
  for (ProcessGroup group : {ProcessGroup::OwnGroup, ProcessGroup::NewSession}) {
    auto options = shell("setsid sleep 30 >/dev/null & echo $!; wait");
    options.group = group;
    auto child = spawn_child(options);
    ASSERT_TRUE(child);
    const pid_t detached = read_pid_line((*child)->stdout_pipe.get());
    ASSERT_GT(detached, 0);
    for (int i = 0; i < 200 && getsid(detached) != detached; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(getsid(detached), detached);
    (*child)->kill();
    EXPECT_EQ((*child)->wait().code(), 128 + SIGKILL);
    EXPECT_TRUE(testing::eventually_ended(detached));
  }
}

TEST(ChildProcessTest, OnlyTheStandardStreamsReachTheChild) {
  // As a launcher leaves them: descriptors without close-on-exec, one of them high.
  const int plain = ::open("/dev/null", O_RDONLY);
  const int high = ::dup2(plain, 200);
  const int given = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(plain, 3);
  ASSERT_EQ(high, 200);
  auto options = shell("exec sleep 30");
  options.stderr_mode = StdioFd{given};
  options.group = ProcessGroup::OwnGroup;
  auto child = spawn_child(options);
  ASSERT_TRUE(child);
  // Until its exec the child still holds the spawn's own close-on-exec pipe.
  const auto comm = "/proc/" + std::to_string((*child)->pid()) + "/comm";
  for (int i = 0; i < 1000 && testing::read_proc_file(comm) != "sleep\n"; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(testing::read_proc_file(comm), "sleep\n");
  // Right after the exec the loader briefly holds the libraries it maps; a leaked descriptor
  // stays for good.
  std::vector<int> numbers;
  for (int i = 0; i < 500; ++i) {
    numbers.clear();
    for (const auto& [fd, target] : testing::open_descriptors((*child)->pid()))
      numbers.push_back(fd);
    if (numbers == std::vector<int>{0, 1, 2}) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2}));
  (*child)->kill();
  (*child)->wait();
  for (int fd : {plain, high, given}) ::close(fd);
}

TEST(ChildProcessTest, SigpipeIsDefaultInTheChildEvenWhenIgnoredHere) {
  signal(SIGPIPE, SIG_IGN);
  auto options = shell("trap - PIPE; yes");
  auto child = spawn_child(options);
  ASSERT_TRUE(child);
  (*child)->stdout_pipe.reset();
  EXPECT_EQ((*child)->wait().code(), 128 + SIGPIPE);
}

TEST(ChildProcessTest, TryWaitSeesTheExitOnceAndKeepsIt) {
  auto child = spawn_child(shell("exit 3"));
  ASSERT_TRUE(child);
  std::optional<ChildExit> exit;
  for (int i = 0; i < 200 && !exit; ++i) {
    exit = (*child)->try_wait();
    if (!exit) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code(), 3);
  EXPECT_EQ((*child)->try_wait()->code(), 3);
}

TEST(FindProgramTest, SkipsEmptyAndRelativeEntries) {
  namespace fs = std::filesystem;
  testing::TempFolder folder("find-program-");
  const fs::path dir = folder.path();
  fs::create_directories(dir / "bin");
  std::ofstream(dir / "bin" / "tool") << "#!/bin/sh\n";
  fs::permissions(dir / "bin" / "tool", fs::perms::owner_all);
  std::ofstream(dir / "bin" / "plain") << "not executable";
  fs::current_path(dir);
  EXPECT_EQ(find_program("tool", "bin::."), std::nullopt);
  EXPECT_EQ(find_program("tool", ":" + (dir / "bin").string()), dir / "bin" / "tool");
  EXPECT_EQ(find_program("plain", (dir / "bin").string()), std::nullopt);
  fs::current_path("/");
}

TEST(EnvironmentTest, VariablesKeepTheirOrderAndEachNameOnce) {
  const Environment given({{"B", "1"}, {"A", "2"}, {"B", "ignored"}, {"C", "3"}});
  EXPECT_EQ(given.entries(), (std::vector<std::string>{"B=1", "A=2", "C=3"}))
      << "a repeated name keeps its first value, as getenv reads it";
  EXPECT_EQ(given.get("B"), "1");
  EXPECT_EQ(given.with("A", "x").with("D", "4").entries(),
            (std::vector<std::string>{"B=1", "A=x", "C=3", "D=4"}));
  EXPECT_EQ(given.without("A").entries(), (std::vector<std::string>{"B=1", "C=3"}));

  std::vector<std::string> process_order;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    if (text.find('=') != std::string::npos && text.front() != '=') process_order.push_back(text);
  }
  EXPECT_EQ(Environment::process().entries(), process_order);
}

TEST(HomeDirTest, HomeThenUserprofileThenDot) {
  struct Case {
    Environment::Map env;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{{"HOME", "/home/a"}, {"USERPROFILE", "/u"}}, "/home/a"},
      {{{"HOME", "/home/\xFF"}, {"USERPROFILE", "/u"}}, "/u"},
      {{{"USERPROFILE", "/u"}}, "/u"},
      {{{"HOME", "\xFF"}}, "."},
      {{}, "."},
  };
  for (const auto& c : cases) EXPECT_EQ(home_dir(Environment(c.env)), c.expected);
}

}  // namespace
}  // namespace ruvovi
