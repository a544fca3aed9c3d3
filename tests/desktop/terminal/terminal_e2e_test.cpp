// Terminals from the page of the real application: a session's output reaches the
// page's listener, and no shell outlives the application.
#include <gtest/gtest.h>

#include "app_process.hpp"

namespace ruvovi::testing {
namespace {

using namespace std::chrono_literals;

TEST(TerminalEndToEnd, PageOpensEchoesAndClosesASession) {
  TestHome home;
  AppProcess app(RUVOVI_E2E_BINARY, home.environment());
  ASSERT_TRUE(app.report("ready"));
  app.run("terminal");
  auto outcome = app.report("terminal", 30s);
  ASSERT_TRUE(outcome);
  const Json& value = (*outcome)["value"];
  EXPECT_EQ(value["id"], "term-1");
  EXPECT_EQ(value["marked"], true) << value;
  EXPECT_EQ(value["exit"], (Json{{"code", 137}, {"id", "term-1"}})) << value;
  EXPECT_EQ(value["closed"], (Json{{"err", "Terminale chiuso"}}));
  app.run("quit");
  EXPECT_TRUE(app.wait_exit(10s));
}

TEST(TerminalEndToEnd, QuittingEndsEverySessionWithItsJobs) {
  TestHome home;
  AppProcess app(RUVOVI_E2E_BINARY, home.environment());
  ASSERT_TRUE(app.report("ready"));
  app.run("terminal-left-open");
  ASSERT_TRUE(app.report("terminal-left-open", 30s));
  // The app, its web processes, the shell and its two jobs.
  ASSERT_TRUE(eventually([&] { return processes_with_token(home.token()) >= 4; }));
  app.run("quit");
  auto exit = app.wait_exit(10s);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code(), 0);
  EXPECT_TRUE(eventually([&] { return processes_with_token(home.token()) == 0; }));
}

}  // namespace
}  // namespace ruvovi::testing
