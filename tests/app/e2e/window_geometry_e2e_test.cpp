// Where the application's windows stand and how large they are, read from outside
// through X as a window manager would see them.
#include "shell_fixture.hpp"

namespace ruvovi::testing {
namespace {

constexpr int kAny = -1;

struct GeometryCase {
  const char* name;
  std::string scenario;  // run first, when given; it reports "geometry"
  Json reported;
  std::string title;
  WindowGeometry expected;  // kAny where the place is the window system's choice
};

bool matches(const std::optional<WindowGeometry>& seen, const WindowGeometry& expected) {
  if (!seen) return false;
  return (expected.x == kAny || seen->x == expected.x) &&
         (expected.y == kAny || seen->y == expected.y) && seen->width == expected.width &&
         seen->height == expected.height;
}

// The minimum size a window manager is told to keep (WM_NORMAL_HINTS).
std::string minimum_size_hint(unsigned long window, const Environment& environment) {
  std::string output;
  run_program("/usr/bin/xprop", {"-id", std::to_string(window), "WM_NORMAL_HINTS"}, environment,
              &output);
  const auto at = output.find("minimum size: ");
  if (at == std::string::npos) return output;
  return output.substr(at + 14, output.find('\n', at) - at - 14);
}

TEST_F(ShellEndToEnd, EveryWindowTakesItsSizeAndPlace) {
  auto app = start_shown();
  ASSERT_TRUE(app->report("mascot-ready"));
  // The bare Xvfb screen is 1920 × 1080 with no panel.
  const GeometryCase cases[] = {
      {"the main window at its start", "", nullptr, kMainTitle, {kAny, kAny, 1440, 900}},
      {"the mascot 16 pixels in from the corner", "", nullptr, "Zeziza", {1776, 916, 128, 148}},
      {"the call window where the page asked, shown",
       "geometry call",
       true,
       "Rovidarari",
       {40, 50, 520, 380}},
      {"the main window no smaller than its minimum",
       "geometry shrink",
       {{"ok", nullptr}},
       kMainTitle,
       {kAny, kAny, 700, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.scenario.empty()) {
      app->run(c.scenario);
      EXPECT_EQ(outcome_of(*app, "geometry"), c.reported);
    }
    std::vector<unsigned long> shown;
    ASSERT_TRUE(eventually([&] { return (shown = windows_titled(c.title, true)).size() == 1; }));
    EXPECT_TRUE(eventually([&] { return matches(window_geometry(shown.front()), c.expected); }))
        << window_geometry(shown.front()).value_or(WindowGeometry{}).x << ","
        << window_geometry(shown.front()).value_or(WindowGeometry{}).y << " "
        << window_geometry(shown.front()).value_or(WindowGeometry{}).width << "x"
        << window_geometry(shown.front()).value_or(WindowGeometry{}).height;
  }
  const auto main = windows_titled(kMainTitle, true);
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(minimum_size_hint(main.front(), environment), "700 by 600");
}

}  // namespace
}  // namespace ruvovi::testing
