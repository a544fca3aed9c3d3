// The mascot window's placement and its chat hand-off, against the fake shell.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/zeziza_chat.hpp"
#include "app/zeziza_window.hpp"
#include "desktop/command_caller.hpp"

namespace ruvovi {
namespace {

using Caller = testing::CommandCaller<>;

TEST(ZezizaPlacementTest, StandsSixteenLogicalPixelsInFromTheWorkAreasCorner) {
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  struct Case {
    Monitor monitor;
    std::pair<int, int> at;
  } cases[] = {
      {{0, 0, 1920, 1040, 1.0}, {1776, 876}},
      {{0, 0, 2560, 1392, 1.5}, {2344, 1146}},
      {{0, 40, 1920, 1040, 1.0}, {1776, 916}},
      {{0, 0, 1000, 1000, 1.25}, {820, 795}},  // 795.0 and 820.0 exactly
      {{0, 0, 101, 101, 0.6875}, {2, -12}},    // 101 − 99 = 2; 101 − 112.75 = −11.75
      {{0, 0, 10, 10, 0.03125}, {6, 5}},       // 5.5 and 4.875
      {{0, 0, 0, 0, 0.03125}, {-5, -5}},       // −4.5 and −5.125: halves away from zero
      {{kMax, kMax, kMax, kMax, 1.0}, {kMax, kMax}},
      {{kMin, kMin, 0, 0, 1.0}, {kMin, kMin}},
      {{0, 0, 100, 100, std::nan("")}, {0, 0}},
  };
  for (const auto& [monitor, at] : cases) {
    EXPECT_EQ(zeziza_position(monitor), at)
        << monitor.width << "x" << monitor.height << " @" << monitor.scale;
  }
}

class ZezizaTest : public ::testing::Test {
 protected:
  Caller caller{zeziza_command_rows()};
  testing::FakeShell& shell = caller.shell;

  void SetUp() override {
    shell.monitor = Monitor{0, 0, 1920, 1040, 1.0};
    ASSERT_TRUE(create_zeziza_window(caller.app));
  }
  std::string open(const Json& scope, const std::string& window = "main") {
    return caller.call("open_zeziza_chat", {{"scope", scope}}, window);
  }
  std::string take(const std::string& window = "desktop-avatar") {
    return caller.call("take_zeziza_chat_request", Json::object(), window);
  }
};

TEST_F(ZezizaTest, WindowIsTheFixedTransparentMascotAtTheCorner) {
  const WindowSpec& spec = shell.windows.at("desktop-avatar");
  EXPECT_EQ(spec.title, "Zeziza");
  EXPECT_EQ(spec.url, "desktop-avatar");
  EXPECT_EQ(spec.size.width, 128);
  EXPECT_EQ(spec.size.height, 148);
  EXPECT_EQ(spec.max_size->width, 128);
  EXPECT_EQ(spec.min_size->height, 148);
  EXPECT_TRUE(spec.visible && spec.resizable && spec.transparent && spec.always_on_top &&
              spec.all_workspaces && spec.skip_taskbar);
  EXPECT_FALSE(spec.decorations || spec.shadow || spec.menu_bar);
  EXPECT_EQ(shell.positions.at("desktop-avatar"), (std::pair{1776, 876}));
}

TEST(ZezizaWindowTest, StateExistsEvenWhenTheWindowCannotBeBuiltAndNoMonitorLeavesItInPlace) {
  Caller failing{zeziza_command_rows()};
  failing.shell.fail_next_window = "no display";
  EXPECT_EQ(create_zeziza_window(failing.app), Result<void>(fail("no display")));
  EXPECT_NE(failing.states.get<ZezizaState>(), nullptr);

  Caller headless{zeziza_command_rows()};
  EXPECT_TRUE(create_zeziza_window(headless.app));
  EXPECT_TRUE(headless.shell.positions.empty());
}

TEST_F(ZezizaTest, ScopesDecodeFromObjectsAndArraysAndComeBackWithOnlyTheirMembers) {
  struct Case {
    const char* scope;
    const char* back;  // the take's answer, or the open's rejection after "error: "
  } cases[] = {
      {R"({"view":"tasks","taskId":"t1"})", R"({"view":"tasks","taskId":"t1"})"},
      {R"({"question":"q","taskId":"t","projectId":"p","messageId":"m","view":"chat"})",
       R"({"view":"chat","messageId":"m","projectId":"p","taskId":"t","question":"q"})"},
      {R"({"view":null,"messageId":null,"projectId":null,"taskId":null,"question":null})", "{}"},
      {R"({"other":1})", "{}"},
      {R"([null,null,null,null,null])", "{}"},
      {R"(["updates","m",null,"t",null])", R"({"view":"updates","messageId":"m","taskId":"t"})"},
      {R"({"view":{"chat":null}})", R"({"view":"chat"})"},
      {R"({"view":"Tasks"})",
       "error: invalid args `scope` for command `open_zeziza_chat`: unknown variant `Tasks`, "
       "expected one of "
       "`updates`, `chat`, `tasks`"},
      {R"([null,null,null,null])",
       "error: invalid args `scope` for command `open_zeziza_chat`: invalid length 4, expected "
       "struct ChatScope "
       "with 5 elements"},
      {R"([null,null,null,null,null,null])",
       "error: invalid args `scope` for command `open_zeziza_chat`: invalid length 6, expected "
       "fewer elements in "
       "array"},
      {R"({"taskId":5})",
       "error: invalid args `scope` for command `open_zeziza_chat`: invalid type: integer `5`, "
       "expected a string"},
      {R"("chat")",
       "error: invalid args `scope` for command `open_zeziza_chat`: invalid type: string \"chat\", "
       "expected struct "
       "ChatScope"},
  };
  for (const auto& [scope, back] : cases) {
    const std::string opened = open(Json::parse(scope));
    if (std::string_view(back).starts_with("error: ")) {
      EXPECT_EQ(opened, back) << scope;
      EXPECT_EQ(take(), "null") << scope;  // nothing was stored
    } else {
      EXPECT_EQ(opened, "null") << scope;
      EXPECT_EQ(take(), back) << scope;
    }
  }
  EXPECT_EQ(caller.call("open_zeziza_chat", Json::object()),
            "error: invalid args `scope` for command `open_zeziza_chat`: command open_zeziza_chat "
            "missing required "
            "key scope");
}

TEST_F(ZezizaTest, OnlyTheMascotTakesAndOnlyItOrMainOpens) {
  ASSERT_EQ(open({{"question", "first"}}), "null");
  for (const char* window : {"call-cameras", "board-x", "other", ""}) {
    EXPECT_EQ(open({{"question", "intruder"}}, window), "error: Finestra non autorizzata")
        << window;
  }
  EXPECT_EQ(take("main"), "error: Finestra non autorizzata");
  EXPECT_EQ(take("board-x"), "error: Finestra non autorizzata");
  EXPECT_EQ(take(), R"({"question":"first"})");  // left in place by every refusal
  EXPECT_EQ(take(), "null");
  EXPECT_EQ(shell.events_named("desktop-zeziza-open").size(), 1u);
}

TEST_F(ZezizaTest, TwoOpensEmitTwiceAndTheTakeGetsTheSecond) {
  ASSERT_EQ(open({{"question", "one"}}), "null");
  ASSERT_EQ(open({{"question", "two"}}, "desktop-avatar"), "null");
  const auto events = shell.events_named("desktop-zeziza-open");
  ASSERT_EQ(events.size(), 2u);
  for (const auto& event : events) {
    EXPECT_EQ(event.target, "desktop-avatar");
    EXPECT_EQ(event.payload_json, "null");
  }
  EXPECT_EQ(take(), R"({"question":"two"})");
  EXPECT_EQ(take(), "null");
}

}  // namespace
}  // namespace ruvovi
