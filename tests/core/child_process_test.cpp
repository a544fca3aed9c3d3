#include "platform/child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/home_folder.hpp"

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

TEST(ChildProcessTest, GroupKillReachesGrandchildrenAndCodeIs128PlusSignal) {
  auto options = shell("sleep 30 & echo $!; wait");
  options.group = ProcessGroup::OwnGroup;
  auto child = spawn_child(options);
  ASSERT_TRUE(child);
  std::string line;
  char c;
  while (::read((*child)->stdout_pipe.get(), &c, 1) == 1 && c != '\n') line += c;
  pid_t grandchild = std::stoi(line);
  (*child)->kill();
  EXPECT_EQ((*child)->wait().code(), 128 + SIGKILL);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    // The grandchild is reparented and reaped by init once killed.
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    gone = !stat || content.find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
  (*child)->kill();  // after reaping: a no-op, never a signal to a recycled pid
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
  fs::path dir = fs::temp_directory_path() / ("find-program-" + std::to_string(getpid()));
  fs::create_directories(dir / "bin");
  std::ofstream(dir / "bin" / "tool") << "#!/bin/sh\n";
  fs::permissions(dir / "bin" / "tool", fs::perms::owner_all);
  std::ofstream(dir / "bin" / "plain") << "not executable";
  fs::current_path(dir);
  EXPECT_EQ(find_program("tool", "bin::."), std::nullopt);
  EXPECT_EQ(find_program("tool", ":" + (dir / "bin").string()), dir / "bin" / "tool");
  EXPECT_EQ(find_program("plain", (dir / "bin").string()), std::nullopt);
  fs::current_path("/");
  fs::remove_all(dir);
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
