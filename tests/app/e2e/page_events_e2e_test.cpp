// Events to the page of the real application under floods: each producer's
// output arrives whole and in order while small commands are answered, memory
// stays bounded, and pages that listen to nothing or stop running script hold
// nobody up.
#include <gtest/gtest.h>

#include <algorithm>

#include "shell_fixture.hpp"
#include "standin_claude.hpp"

namespace ruvovi::testing {
namespace {

using namespace std::chrono_literals;

// Generous: a small command's answer never waits for the flood to drain.
constexpr double kSmallCommandLimitMs = 5000;
// A flood waits in pipes and ptys, not in memory.
constexpr std::size_t kTreeGrowthLimitKib = 640 * 1024;

std::size_t tree_resident_kib(const std::string& token) {
  std::size_t total = 0;
  for (pid_t pid : pids_with_token(token)) total += resident_kib(pid);
  return total;
}

struct Flood {
  const char* kind;
  int count;
};

class PageFloods : public ShellEndToEnd, public ::testing::WithParamInterface<Flood> {};

Json flood_request(const Flood& flood, const std::filesystem::path& cwd) {
  return {{"kind", flood.kind}, {"count", flood.count}, {"cwd", cwd.string()}};
}

TEST_P(PageFloods, ArriveOnceInOrderWhileSmallCommandsAreAnswered) {
  const Flood flood = GetParam();
  place_standin_claude(home.root());
  const auto project = home.root() / "project";
  std::filesystem::create_directories(project);
  auto app = start_shown();
  app->run("ping");
  ASSERT_TRUE(app->report("pong"));
  const std::size_t before = tree_resident_kib(home.token());

  app->run("flood " + flood_request(flood, project).dump());
  const auto reported = app->report("flood", 300s);
  ASSERT_TRUE(reported);
  const Json& seen = (*reported)["value"];
  EXPECT_EQ(seen["exact"], true) << seen;
  EXPECT_GT(seen["commands"].get<int>(), 0) << seen;
  EXPECT_LT(seen["worstMs"].get<double>(), kSmallCommandLimitMs) << seen;
  const std::size_t after = tree_resident_kib(home.token());
  EXPECT_LT(after, before + kTreeGrowthLimitKib) << before << " KiB before, " << after << " after";

  app->run("ping");
  EXPECT_EQ(outcome_of(*app, "pong"), "main");
}

INSTANTIATE_TEST_SUITE_P(EveryProducer, PageFloods,
                         ::testing::Values(Flood{"terminal", 400000}, Flood{"sessions", 1000},
                                           Flood{"run-output", 200000}, Flood{"channel", 20000},
                                           Flood{"events", 20000}),
                         [](const auto& info) {
                           std::string name = info.param.kind;
                           std::erase(name, '-');
                           return name;
                         });

// Each flood pushes 40 MB through the application; what it keeps of one flood is
// given back or used again by the next.
TEST_F(ShellEndToEnd, RepeatedFloodsLeaveTheApplicationWhereTheFirstLeftIt) {
  constexpr Flood kFlood{"events", 20000};
  constexpr std::size_t kFloodKib = 20000 * 2000 / 1024;
  auto app = start_shown();
  app->run("ping");
  ASSERT_TRUE(app->report("pong"));
  const auto flood_once = [&] {
    app->run("flood " + flood_request(kFlood, home.root()).dump());
    const auto reported = app->report("flood", 300s);
    ASSERT_TRUE(reported);
    EXPECT_EQ((*reported)["value"]["exact"], true) << (*reported)["value"];
  };
  flood_once();
  const std::size_t after_first = resident_kib(app->pid());
  for (int more = 0; more < 3; ++more) flood_once();
  const std::size_t after_last = resident_kib(app->pid());
  EXPECT_LT(after_last, after_first + kFloodKib / 2)
      << after_first << " KiB after the first flood, " << after_last << " after the fourth";
}

// One window listens to nothing, another listens to the flood and then stops
// running script: the main window's flood still arrives whole, its commands are
// answered, and once the stalled window is closed everything goes on.
TEST_F(ShellEndToEnd, QuietAndStalledWindowsHoldNobodyUp) {
  auto app = start_shown();
  app->run(R"(open-windows {"quiet":"?quiet","stalled":"?hang"})");
  EXPECT_EQ(outcome_of(*app, "open-windows"),
            (Json{{"quiet", {{"ok", nullptr}}}, {"stalled", {{"ok", nullptr}}}}));
  ASSERT_TRUE(app->report("quiet-ready"));
  ASSERT_TRUE(app->report("hang-ready"));

  app->run("hang");
  const auto hanging = app->report("hanging");
  ASSERT_TRUE(hanging);
  EXPECT_EQ((*hanging)["window"], "stalled");

  for (int round = 0; round < 2; ++round) {
    app->run("flood " + flood_request({"events", 20000}, home.root()).dump());
    const auto reported = app->report("flood", 120s);
    ASSERT_TRUE(reported) << round;
    const Json& seen = (*reported)["value"];
    EXPECT_EQ(seen["exact"], true) << round << seen;
    EXPECT_LT(seen["worstMs"].get<double>(), kSmallCommandLimitMs) << round << seen;
  }

  app->run("close-window stalled");
  EXPECT_EQ(outcome_of(*app, "close-window"), (Json{{"ok", nullptr}}));
  const Json left = outcome_of(*app, "windows-left");
  EXPECT_EQ(std::count(left.begin(), left.end(), "stalled"), 0) << left;
  EXPECT_EQ(std::count(left.begin(), left.end(), "quiet"), 1) << left;
  app->run("flood " + flood_request({"channel", 5000}, home.root()).dump());
  const auto reported = app->report("flood", 120s);
  ASSERT_TRUE(reported);
  EXPECT_EQ((*reported)["value"]["exact"], true) << (*reported)["value"];
}

}  // namespace
}  // namespace ruvovi::testing
