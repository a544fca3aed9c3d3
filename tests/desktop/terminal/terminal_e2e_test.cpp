// Terminals from the page of the real application: a session's output reaches the
// page's listener, and no shell outlives the application.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "app_process.hpp"

namespace ruvovi::testing {
namespace {

using namespace std::chrono_literals;

// What a page scenario of that name reports, once the application is ready.
std::optional<Json> scenario_value(AppProcess& app, const std::string& name,
                                   std::chrono::seconds limit) {
  if (!app.report("ready")) return std::nullopt;
  app.run(name);
  auto outcome = app.report(name, limit);
  if (!outcome) return std::nullopt;
  return (*outcome)["value"];
}

TEST(TerminalEndToEnd, PageOpensEchoesAndClosesASession) {
  TestHome home;
  AppProcess app(RUVOVI_E2E_BINARY, home.environment());
  const auto reported = scenario_value(app, "terminal", 30s);
  ASSERT_TRUE(reported);
  const Json& value = *reported;
  EXPECT_EQ(value["id"], "term-1");
  EXPECT_EQ(value["marked"], true) << value;
  EXPECT_EQ(value["exit"], (Json{{"code", 137}, {"id", "term-1"}})) << value;
  EXPECT_EQ(value["closed"], (Json{{"err", "Terminale chiuso"}}));
  app.run("quit");
  EXPECT_TRUE(app.wait_exit(10s));
}

// Every ASCII character, quotes, backslashes and escape sequences among them, and
// characters of every UTF-8 length, over many reads that cut some of them: the page
// gets the output as the terminal wrote it (each newline as CR LF).
TEST(TerminalEndToEnd, PageGetsEveryCharacterAsWritten) {
  TestHome home;
  std::string block;
  for (int c = 0; c < 0x80; ++c) block += static_cast<char>(c);
  block += "\"\\\x1B[1;31m caff\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80\n";
  std::string written, expected;
  for (int i = 0; i < 1000; ++i) written += std::to_string(i) + block;
  for (const char c : written) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::ofstream(home.root() / "bytes.txt", std::ios::binary) << written;

  AppProcess app(RUVOVI_E2E_BINARY, home.environment());
  const auto text = scenario_value(app, "terminal-bytes", 90s);
  ASSERT_TRUE(text && text->is_string());
  EXPECT_EQ(text->get<std::string>().size(), expected.size());
  EXPECT_TRUE(text->get<std::string>() == expected);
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
