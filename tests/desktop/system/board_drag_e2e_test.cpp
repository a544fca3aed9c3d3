// board_drag_buttons against a real X server, with the button and key pressed by
// xdotool through the XTEST extension.
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/command_caller.hpp"
#include "desktop/system/system_commands.hpp"
#include "platform/key_state.hpp"

namespace ruvovi {
namespace {

void xdotool(const std::string& arguments) {
  ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0);
}

TEST(BoardDragE2eTest, ReadsTheLeftButtonAndEscapeAtTheMomentOfTheCall) {
  const auto display = Environment::process().get("DISPLAY");
  ASSERT_TRUE(display.has_value()) << "needs an X display";
  testing::CommandCaller<> caller{system_command_rows(Environment::process())};
  auto buttons = [&](const std::string& window) {
    return caller.call("board_drag_buttons", Json::object(), window);
  };

  EXPECT_EQ(buttons("main"), R"({"pressed":false,"canceled":false})");
  xdotool("mousedown 1");
  EXPECT_EQ(buttons("board-7"), R"({"pressed":true,"canceled":false})");
  xdotool("keydown Escape");
  EXPECT_EQ(buttons("main"), R"({"pressed":true,"canceled":true})");
  xdotool("mouseup 1");
  EXPECT_EQ(buttons("main"), R"({"pressed":false,"canceled":true})");
  xdotool("keyup Escape");
  EXPECT_EQ(buttons("main"), R"({"pressed":false,"canceled":false})");
}

TEST(BoardDragE2eTest, NoDisplayMeansNothingIsPressed) {
  xdotool("mousedown 1");
  KeyStateReader nowhere{":" + std::to_string(9000 + getpid() % 1000)};
  const PointerKeyState state = nowhere.read();
  xdotool("mouseup 1");
  EXPECT_FALSE(state.left_button);
  EXPECT_FALSE(state.escape);
}

}  // namespace
}  // namespace ruvovi
