// The shell's plugin commands and their access list, called from the pages of the
// real binary and read back from outside through X.
#include "shell_fixture.hpp"

namespace ruvovi::testing {
namespace {

class PluginCommandsEndToEnd : public ShellEndToEnd {
 protected:
  // Waits for the dialog titled `title` and presses `key` in it, as its user would.
  void answer_dialog(const std::string& title, const std::string& key) {
    std::vector<unsigned long> dialog;
    ASSERT_TRUE(eventually([&] { return (dialog = windows_titled(title, true)).size() == 1; }));
    run_program("/usr/bin/xdotool",
                {"windowfocus", "--sync", std::to_string(dialog.front()), "key", key}, environment);
  }
};

TEST_F(PluginCommandsEndToEnd, MainWindowOperationsAndRefusals) {
  auto app = start_shown();
  app->run("plugins");
  EXPECT_EQ(
      outcome_of(*app, "plugins"),
      (Json{{"size", {{"ok", nullptr}}},
            {"position", {{"ok", nullptr}}},
            {"visible", {{"ok", true}}},
            {"title", {{"ok", kMainTitle}}},
            {"stranger", {{"err", "window not found"}}},
            {"badSize",
             {{"err",
               "invalid args `width` for command `plugin:window|set_size`: invalid type: "
               "string \"wide\", expected f64"}}},
            {"mascotOnly", {{"err", "Command plugin:window|set_max_size not allowed by ACL"}}},
            {"unbuilt", {{"err", "Command plugin:path|resolve_directory not found"}}},
            {"unknownPlugin", {{"err", "Command plugin:shell|open not allowed by ACL"}}},
            {"noBar", {{"err", "Command plugin:window not allowed by ACL"}}},
            {"permission", {{"ok", true}}},
            {"windows", {{"ok", {"desktop-avatar", "main"}}}}}));
  const auto main = windows_titled(kMainTitle, true);
  ASSERT_EQ(main.size(), 1u);
  EXPECT_TRUE(eventually([&] {
    auto geometry = window_geometry(main.front());
    return geometry && geometry->width == 900 && geometry->height == 700;
  })) << window_geometry(main.front()).value_or(WindowGeometry{}).width;

  app->run("plugins-hide");
  EXPECT_EQ(outcome_of(*app, "plugins-hide"), (Json{{"ok", nullptr}}));
  EXPECT_TRUE(eventually([] { return windows_titled(kMainTitle, true).empty(); }));

  app->run("plugins-close");
  EXPECT_EQ(outcome_of(*app, "plugins-close"), (Json{{"shown", {{"ok", nullptr}}},
                                                     {"visible", {{"ok", true}}},
                                                     {"closed", {{"ok", nullptr}}}}));
  EXPECT_TRUE(eventually([] { return windows_titled(kMainTitle, true).empty(); }));
  app->run("ping");  // the main page lives on
  EXPECT_EQ(outcome_of(*app, "pong"), "main");
}

TEST_F(PluginCommandsEndToEnd, MascotGrantRefusesWhatItLeavesOut) {
  auto app = start_shown();
  ASSERT_TRUE(app->report("mascot-ready"));
  app->run("mascot-plugins");
  EXPECT_EQ(outcome_of(*app, "mascot-plugins"),
            (Json{{"notify", {{"err", "Command plugin:notification|notify not allowed by ACL"}}},
                  {"dialog", {{"err", "Command plugin:dialog|open not allowed by ACL"}}},
                  {"create",
                   {{"err", "Command plugin:webview|create_webview_window not allowed by ACL"}}},
                  {"center", {{"err", "Command plugin:window|center not allowed by ACL"}}},
                  {"position", {{"ok", nullptr}}},
                  {"echo", {{"ok", "still here"}}}}));
  std::vector<unsigned long> mascot;
  ASSERT_TRUE(eventually([&] { return (mascot = windows_titled("Zeziza", true)).size() == 1; }));
  EXPECT_TRUE(eventually([&] {
    return window_geometry(mascot.front()) == WindowGeometry{100, 120, 128, 148};
  })) << window_geometry(mascot.front()).value_or(WindowGeometry{}).x;
}

TEST_F(PluginCommandsEndToEnd, BoardWindowCreatedMovedAndHidden) {
  auto app = start_shown();
  app->run("plugins-board create");
  EXPECT_EQ(outcome_of(*app, "plugins-board"),
            (Json{{"created", {{"ok", nullptr}}},
                  {"outside", {{"err", "URL non consentito"}}},
                  {"data", {{"err", "URL non consentito"}}},
                  {"taken", {{"err", "a window with label `main` already exists"}}},
                  {"again", {{"err", "a window with label `board-x` already exists"}}}}));
  ASSERT_TRUE(app->report("board-ready"));
  std::vector<unsigned long> board;
  ASSERT_TRUE(eventually([&] { return (board = windows_titled("Tavola", true)).size() == 1; }));
  EXPECT_TRUE(eventually([&] {
    return window_geometry(board.front()) == WindowGeometry{60, 70, 400, 300};
  })) << window_geometry(board.front()).value_or(WindowGeometry{}).x;

  app->run("board-plugins");
  EXPECT_EQ(outcome_of(*app, "board-plugins"),
            (Json{{"maxSize", {{"err", "Command plugin:window|set_max_size not allowed by ACL"}}},
                  {"center", {{"ok", nullptr}}}}));

  app->run("plugins-board move");
  EXPECT_EQ(outcome_of(*app, "plugins-board"),
            (Json{{"size", {{"ok", nullptr}}}, {"position", {{"ok", nullptr}}}}));
  EXPECT_TRUE(eventually([&] {
    auto geometry = window_geometry(board.front());
    return geometry && geometry->width == 500 && geometry->height == 320 && geometry->x == 80 &&
           geometry->y == 90;
  })) << window_geometry(board.front()).value_or(WindowGeometry{}).x;

  app->run("plugins-board hide");
  EXPECT_EQ(outcome_of(*app, "plugins-board"), (Json{{"ok", nullptr}}));
  EXPECT_TRUE(eventually([] { return windows_titled("Tavola", true).empty(); }));
  app->run("plugins-board show");
  EXPECT_EQ(outcome_of(*app, "plugins-board"), (Json{{"ok", nullptr}}));
  EXPECT_TRUE(eventually([] { return windows_titled("Tavola", true).size() == 1; }));
  app->run("plugins-board close");
  EXPECT_EQ(
      outcome_of(*app, "plugins-board"),
      (Json{{"closed", {{"ok", nullptr}}}, {"windows", {{"ok", {"desktop-avatar", "main"}}}}}));
  EXPECT_TRUE(eventually([] { return windows_titled("Tavola", false).empty(); }));
}

TEST_F(PluginCommandsEndToEnd, DialogsFromThePageAnswerWhatTheirUserDid) {
  auto app = start_shown();
  app->run("plugins-dialog message");
  answer_dialog("Domanda e2e", "Escape");
  EXPECT_EQ(outcome_of(*app, "plugins-dialog"), (Json{{"ok", false}}));
  app->run("plugins-dialog message");
  answer_dialog("Domanda e2e", "Return");
  EXPECT_EQ(outcome_of(*app, "plugins-dialog"), (Json{{"ok", true}}));

  app->run("plugins-dialog open " + home.root().string());
  answer_dialog("Apri e2e", "Escape");
  EXPECT_EQ(outcome_of(*app, "plugins-dialog"), (Json{{"ok", nullptr}}));

  const auto notes = home.root() / "notes.txt";
  app->run("plugins-dialog save " + notes.string());
  answer_dialog("Salva e2e", "Return");
  EXPECT_EQ(outcome_of(*app, "plugins-dialog"), (Json{{"ok", notes.string()}}));
}

}  // namespace
}  // namespace ruvovi::testing
