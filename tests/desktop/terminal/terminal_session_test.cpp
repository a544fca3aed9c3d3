// Sessions on a real pty with /bin/sh through the seam, in a fixture home. Output
// markers are printed as printf 'NAME%s' -suffix, so the terminal's echo of the
// typed command never matches them.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <latch>
#include <sstream>

#include "desktop/terminal/terminal_harness.hpp"
#include "desktop/terminal/terminal_reader.hpp"
#include "engine/support/proc_files.hpp"
#include "platform/login_shell.hpp"
#include "platform/os_error.hpp"
#include "platform/session_kill.hpp"

namespace ruvovi::testing {
namespace {

std::string marker_command(const std::string& name) { return "printf '" + name + "%s\\n' -m\n"; }
std::string marker(const std::string& name) { return name + "-m"; }
std::string size_command() { return "printf 'SIZE[%s]\\n' \"$(stty size)\"; "; }

TEST(TerminalSessionTest, IdsCountFromOneAndAFailedStartTakesNoNumber) {
  TerminalHarness terminals;
  auto first = terminals.open();
  EXPECT_EQ(first, "term-1");
  EXPECT_EQ(terminals.caller.call("terminal_close", {{"id", first}}), "null");
  EXPECT_EQ(terminals.open(), "term-2");

  terminals.shell = terminals.folder / "missing/sh";
  EXPECT_EQ(terminals.open(), "error: Impossibile avviare " + terminals.shell.string() + ": " +
                                  os_error_text(ENOENT));
  terminals.shell = "/bin/sh";
  EXPECT_EQ(terminals.open(), "term-3");
}

TEST(TerminalSessionTest, ShellSeesTheTerminalEnvironmentInTheHomeFolder) {
  for (const char* lang : {"", "it_IT.UTF-8"}) {
    Environment::Map extra;
    if (*lang) extra["LANG"] = lang;
    TerminalHarness terminals(extra);
    auto id = terminals.open();
    terminals.write(id, "printf 'WD[%s]\\n' \"$(pwd)\"; env | sort; " + marker_command("ENV"));
    ASSERT_TRUE(terminals.wait_output(id, marker("ENV"))) << terminals.output(id);
    const std::string out = terminals.output(id);
    const std::string home = terminals.home().string();
    EXPECT_NE(out.find("WD[" + home + "]"), std::string::npos) << out;
    const std::vector<std::string> lines = {
        "TERM=xterm-256color",
        "COLORTERM=truecolor",
        "TERM_PROGRAM=Rovidarari",
        std::string("LANG=") + (*lang ? lang : "en_US.UTF-8"),
        "PATH=" + home + "/.rovidarari/cli:" + home + "/.local/bin:/usr/bin:/bin",
    };
    for (const auto& line : lines) {
      EXPECT_NE(out.find("\n" + line + "\r\n"), std::string::npos) << line << "\n" << out;
    }
  }
}

TEST(TerminalSessionTest, SizeIsClampedAndFollowsResize) {
  TerminalHarness terminals;
  auto small = terminals.open(0, 0);
  terminals.write(small, size_command() + marker_command("S"));
  ASSERT_TRUE(terminals.wait_output(small, marker("S")));
  EXPECT_NE(terminals.output(small).find("SIZE[2 10]"), std::string::npos)
      << terminals.output(small);

  auto normal = terminals.open(80, 24);
  terminals.write(normal, size_command() + marker_command("N"));
  ASSERT_TRUE(terminals.wait_output(normal, marker("N")));
  EXPECT_NE(terminals.output(normal).find("SIZE[24 80]"), std::string::npos);

  EXPECT_EQ(terminals.caller.call("terminal_resize", {{"id", normal}, {"cols", 132}, {"rows", 40}}),
            "null");
  EXPECT_EQ(terminals.caller.call("terminal_resize", {{"id", small}, {"cols", 3}, {"rows", 1}}),
            "null");
  terminals.write(normal, size_command() + marker_command("R"));
  terminals.write(small, size_command() + marker_command("T"));
  ASSERT_TRUE(terminals.wait_output(normal, marker("R")));
  ASSERT_TRUE(terminals.wait_output(small, marker("T")));
  EXPECT_NE(terminals.output(normal).find("SIZE[40 132]"), std::string::npos);
  const std::string resized_small = terminals.output(small);
  EXPECT_NE(resized_small.find("SIZE[2 10]"), resized_small.rfind("SIZE[2 10]")) << resized_small;
  EXPECT_EQ(
      terminals.caller.call("terminal_resize", {{"id", "term-99"}, {"cols", 80}, {"rows", 24}}),
      "null");
  EXPECT_NE(terminals.caller.call("terminal_resize", {{"id", normal}, {"cols", -1}, {"rows", 24}}),
            "null");
}

// Whether the process runs `program` (its exec is done, so it takes signals as that
// program) and belongs to its terminal's foreground group, which an interrupt reaches.
bool runs_in_foreground(pid_t pid, const std::string& program) {
  const std::string stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size()) {
    return false;
  }
  if (stat.substr(open + 1, close - open - 1) != program) return false;
  std::istringstream fields(stat.substr(close + 2));
  std::string state;
  long parent = 0, group = 0, session = 0, terminal = 0, foreground = -1;
  fields >> state >> parent >> group >> session >> terminal >> foreground;
  return group == foreground;
}

TEST(TerminalSessionTest, InterruptStopsTheForegroundJobAndTheShellAnswers) {
  TerminalHarness terminals;
  auto id = terminals.open();
  terminals.write(id, "sleep 100\n");
  // Before its exec the job still ignores an interrupt as the shell does.
  ASSERT_TRUE(eventually([&] {
    const auto processes = terminals.token_processes();
    return std::any_of(processes.begin(), processes.end(),
                       [](pid_t pid) { return runs_in_foreground(pid, "sleep"); });
  }));
  terminals.write(id, "\x03");
  terminals.write(id, marker_command("AFTER"));
  EXPECT_TRUE(terminals.wait_output(id, marker("AFTER"), std::chrono::seconds(5)))
      << terminals.output(id);
}

TEST(TerminalSessionTest, ExitReportsTheCodeAfterTheLastOutputAndTheIdIsClosed) {
  TerminalHarness terminals;
  auto id = terminals.open();
  terminals.write(id, "printf 'BYE%s\\n' -m; exit 7\n");
  auto exit = terminals.wait_exit(id);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->dump(), R"({"code":7,"id":")" + id + R"("})");
  EXPECT_TRUE(terminals.wait_output(id, marker("BYE"), std::chrono::seconds(2)));
  EXPECT_EQ(terminals.write(id, "ls\n"), "error: Terminale chiuso");
  EXPECT_EQ(terminals.caller.call("terminal_resize", {{"id", id}, {"cols", 80}, {"rows", 24}}),
            "null");
  EXPECT_EQ(terminals.caller.call("terminal_close", {{"id", id}}), "null");
}

TEST(TerminalSessionTest, CloseKillsEveryJobOfTheShellAndReportsTheKill) {
  TerminalHarness terminals;
  auto id = terminals.open();
  // A background job with a child of its own, a stopped-to-be job, and a foreground one.
  terminals.write(id, "sh -c 'sleep 300 & sleep 301' &\nsleep 302 &\nsleep 303\n");
  ASSERT_TRUE(eventually([&] { return terminals.token_processes().size() >= 6; }))
      << terminals.token_processes().size();
  EXPECT_EQ(terminals.caller.call("terminal_close", {{"id", id}}), "null");
  EXPECT_TRUE(terminals.token_processes().empty());
  auto exit = terminals.wait_exit(id);
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["code"], 137);
  EXPECT_EQ(terminals.write(id, "x"), "error: Terminale chiuso");
}

TEST(TerminalSessionTest, InputForAShellThatNeverReadsIsQueuedUpToItsLimit) {
  TerminalHarness terminals;
  terminals.shell =
      terminals.folder.file("deaf-shell", "#!/bin/sh\nstty raw -echo\nexec sleep 300\n", true);
  auto id = terminals.open();
  ASSERT_TRUE(eventually([&] {
    auto processes = terminals.token_processes();
    return processes.size() == 1;  // stty has run, sleep remains
  }));
  const std::string chunk(64 * 1024, 'k');
  for (int n = 0; n < 16; ++n) ASSERT_EQ(terminals.write(id, chunk), "null") << n;
  std::string refused;
  for (int n = 0; n < 8 && refused.empty(); ++n) {
    auto answer = terminals.write(id, chunk);
    if (answer != "null") refused = answer;
  }
  EXPECT_EQ(refused, "error: " + os_error_text(EAGAIN));
  EXPECT_EQ(terminals.write(id, chunk), "error: " + os_error_text(EAGAIN));
  EXPECT_EQ(terminals.caller.call("terminal_close", {{"id", id}}), "null");
  EXPECT_TRUE(terminals.wait_exit(id));
}

TEST(TerminalSessionTest, AFloodWaitsInThePtyWhileTheMainThreadIsBehind) {
  TerminalHarness terminals;
  auto id = terminals.open();
  terminals.caller.shell.hold();
  terminals.write(id, "head -c 20000000 /dev/zero | tr '\\0' '\\130'; " + marker_command("FLOOD"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::size_t held = 0;
  for (const auto& event : terminals.caller.shell.events_named("terminal-data"))
    held += event.payload_json.size();
  // The budget, and the one read that spent it.
  EXPECT_LE(held, terminal::kPageBudgetBytes + 8192 + 64);
  // Once the main thread moves again, the whole flood arrives, one event per read.
  for (bool done = false; !done;) {
    terminals.caller.shell.release();
    done = terminals.wait_output(id, marker("FLOOD"), std::chrono::milliseconds(50));
  }
  const std::string out = terminals.output(id);
  EXPECT_EQ(std::count(out.begin(), out.end(), 'X'), 20000000);
  for (const auto& event : terminals.caller.shell.events_named("terminal-data")) {
    EXPECT_LE(Json::parse(event.payload_json)["data"].get<std::string>().size(), 8192u);
  }
}

std::set<std::string> descriptor_targets(pid_t pid) {
  std::set<std::string> targets;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    targets.insert(std::filesystem::read_symlink(fd.path()).string());
  }
  return targets;
}

TEST(TerminalSessionTest, TheShellHoldsOnlyItsTerminalAndSessionsLeaveNothingBehind) {
  TerminalHarness terminals;
  // An inherited descriptor without close-on-exec must not reach the shell.
  UniqueFd inherited(::open("/dev/null", O_RDONLY));
  // The blocking pool's threads stay once started: start all of them first.
  std::latch pool_full(5);
  for (int n = 0; n < 4; ++n)
    terminals.caller.runtime.submit_blocking([&] { pool_full.arrive_and_wait(); });
  pool_full.arrive_and_wait();
  auto warm = terminals.open();
  terminals.caller.call("terminal_close", {{"id", warm}});
  ASSERT_TRUE(terminals.wait_exit(warm));
  ASSERT_TRUE(eventually([&] { return terminals.token_processes().empty(); }));

  auto id = terminals.open();
  ASSERT_TRUE(eventually([&] { return terminals.token_processes().size() == 1; }));
  // Its pty, and /dev/tty when the shell opens its controlling terminal for job control.
  auto targets = descriptor_targets(terminals.token_processes().front());
  targets.erase("/dev/tty");
  ASSERT_EQ(targets.size(), 1u) << Json(std::vector<std::string>(targets.begin(), targets.end()));
  EXPECT_TRUE(targets.begin()->starts_with("/dev/pts/")) << *targets.begin();
  terminals.caller.call("terminal_close", {{"id", id}});
  ASSERT_TRUE(terminals.wait_exit(id));

  // The exit event comes before the session's threads are gone: wait for them, and
  // give the last one a moment to leave the kernel's list.
  terminals.caller.states.get<terminal::TerminalState>()->close_all();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::size_t threads = read_process_usage().threads;
  const std::size_t descriptors = read_process_usage().descriptors;
  for (int round = 0; round < 20; ++round) {
    auto closed = terminals.open();
    auto exited = terminals.open();
    terminals.write(closed, "sleep 50 &\n");
    terminals.write(exited, "exit 3\n");
    terminals.caller.call("terminal_close", {{"id", closed}});
    ASSERT_TRUE(terminals.wait_exit(closed));
    ASSERT_TRUE(terminals.wait_exit(exited));
  }
  EXPECT_TRUE(eventually([&] { return read_process_usage().threads == threads; }))
      << read_process_usage().threads;
  EXPECT_TRUE(eventually([&] { return read_process_usage().descriptors == descriptors; }))
      << read_process_usage().descriptors;
  EXPECT_TRUE(eventually([&] { return terminals.token_processes().empty(); }));
}

TEST(TerminalSessionTest, ThePasswordDatabaseShellRunsAnEcho) {
  TerminalHarness terminals;
  terminals.shell = login_shell();
  auto id = terminals.open();
  ASSERT_TRUE(id.starts_with("term-")) << id;
  terminals.write(id, "echo LOGIN\"\"SHELL\n");
  EXPECT_TRUE(terminals.wait_output(id, "LOGINSHELL")) << terminals.shell << terminals.output(id);
}

}  // namespace
}  // namespace ruvovi::testing
