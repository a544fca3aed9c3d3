// The mascot window, the tray over the session bus as a panel drives it, and the
// menu bar, with the real binary under a private X server and session bus.
#include <set>

#include "shell_fixture.hpp"
#include "tray_on_bus.hpp"

namespace ruvovi::testing {
namespace {

using namespace std::chrono_literals;

class MascotTrayMenuEndToEnd : public ShellEndToEnd {
 protected:
  // The app shown, with its tray found on the bus.
  std::unique_ptr<AppProcess> start_with_tray(TrayOnBus& tray) {
    auto app = start_shown();
    EXPECT_TRUE(eventually([&] { return tray.find(app->pid()); }));
    return app;
  }
  static std::vector<std::string> labels(TrayOnBus& tray) {
    std::vector<std::string> out;
    for (const auto& entry : tray.menu())
      out.push_back(entry.type == "separator" ? "-" : entry.label);
    return out;
  }
  void xdotool_key(const std::string& key) {
    const auto main = windows_titled(kMainTitle, true);
    ASSERT_EQ(main.size(), 1u);
    run_program("/usr/bin/xdotool", {"key", "--window", std::to_string(main.front()), key},
                environment);
  }
};

TEST_F(MascotTrayMenuEndToEnd, MascotStandsAtTheCornerAndTakesTheChatHandOff) {
  auto app = start_shown();
  ASSERT_TRUE(app->report("mascot-ready"));
  std::vector<unsigned long> mascot;
  ASSERT_TRUE(eventually([&] { return (mascot = windows_titled("Zeziza", true)).size() == 1; }));
  // The bare Xvfb screen is 1920 × 1080 with no panel: 16 pixels in from its corner.
  EXPECT_TRUE(eventually([&] {
    return window_geometry(mascot.front()) == WindowGeometry{1776, 916, 128, 148};
  })) << window_geometry(mascot.front()).value_or(WindowGeometry{}).x;

  app->run("zeziza");
  EXPECT_EQ(outcome_of(*app, "zeziza-opened"),
            (Json{{"first", {{"ok", nullptr}}},
                  {"second", {{"ok", nullptr}}},
                  {"fromMain", {{"err", "Finestra non autorizzata"}}}}));
  auto taken = app->report("mascot-take");
  ASSERT_TRUE(taken);
  EXPECT_EQ((*taken)["window"], "desktop-avatar");
  EXPECT_EQ((*taken)["value"], (Json{{"told", 2},
                                     {"payload", nullptr},
                                     {"first", {{"ok", {{"question", "second"}}}}},
                                     {"second", {{"ok", nullptr}}}}));
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(save_screenshot("e2e-mascot.png"));
}

TEST_F(MascotTrayMenuEndToEnd, TrayMenuDrivenOverTheSessionBus) {
  TrayOnBus tray;
  auto app = start_with_tray(tray);
  EXPECT_EQ(tray.title(), "Rovidarari Ruvovi");
  EXPECT_EQ(labels(tray), (std::vector<std::string>{"Apri Rovidarari Ruvovi", "Parla con Zeziza",
                                                    "-", "Nessun progetto in corso", "-", "Esci"}));
  EXPECT_FALSE(tray.menu()[3].enabled);

  // Busy with two projects: the title follows and the menu lists them.
  app->run("tray-busy");
  EXPECT_EQ(outcome_of(*app, "tray-status"), (Json{{"ok", nullptr}}));
  EXPECT_TRUE(eventually([&] { return tray.title() == "Al lavoro"; }));
  EXPECT_TRUE(eventually([&] {
    return labels(tray) == std::vector<std::string>{"Apri Rovidarari Ruvovi",
                                                    "Parla__con Zeziza",
                                                    "-",
                                                    "Progetto uno",
                                                    "Senza id",
                                                    "-",
                                                    "Esci"};
  })) << ::testing::PrintToString(labels(tray));
  // The pulse goes through its five distinct images (frames 5 to 7 repeat 3 to 1).
  std::set<std::string> names;
  eventually([&] {
    if (auto name = tray.icon_name()) names.insert(*name);
    return names.size() >= 5;
  });
  EXPECT_EQ(names.size(), 5u);
  EXPECT_EQ(std::ranges::count_if(
                std::filesystem::directory_iterator(home.root() / "run" / "com.rovidarari.ruvovi"),
                [](const auto& file) { return file.path().extension() == ".png"; }),
            5);

  // Hidden, then brought back by "tray-open", which the page hears as "native-tray".
  request_close(windows_titled(kMainTitle, true).front());
  ASSERT_TRUE(eventually([] { return windows_titled(kMainTitle, true).empty(); }));
  ASSERT_TRUE(tray.click("Apri Rovidarari Ruvovi"));
  EXPECT_TRUE(eventually([] { return windows_titled(kMainTitle, true).size() == 1; }));
  EXPECT_EQ(outcome_of(*app, "native-tray"), "tray-open");
  ASSERT_TRUE(tray.click("Progetto uno"));
  EXPECT_EQ(outcome_of(*app, "native-tray"), "tray-project:p1");
  // A blank project id is no tray action: it goes out as a menu id.
  ASSERT_TRUE(tray.click("Senza id"));
  EXPECT_EQ(outcome_of(*app, "native-menu"), "tray-project: ");
  // The mascot hears of a chat with no subject.
  ASSERT_TRUE(tray.click("Parla__con Zeziza"));
  auto taken = app->report("mascot-take");
  ASSERT_TRUE(taken);
  EXPECT_EQ((*taken)["value"]["first"], (Json{{"ok", Json::object()}}));

  app->run("tray-idle");
  EXPECT_EQ(outcome_of(*app, "tray-status"), (Json{{"ok", nullptr}}));
  EXPECT_TRUE(eventually([&] { return tray.title() == "Rovidarari Ruvovi"; }));
  const auto idle_icon = tray.icon_name();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(tray.icon_name(), idle_icon);  // idle: the pulse has stopped

  ASSERT_TRUE(tray.click("Esci"));
  auto exit = app->wait_exit(10s);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code(), 0);
}

TEST_F(MascotTrayMenuEndToEnd, QuittingWhileTheTrayPulsesEndsCleanly) {
  for (int round = 0; round < 3; ++round) {
    TrayOnBus tray;
    auto app = start_with_tray(tray);
    app->run("tray-busy");
    EXPECT_EQ(outcome_of(*app, "tray-status"), (Json{{"ok", nullptr}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(170 + 40 * round));
    app->run("quit");
    auto exit = app->wait_exit(10s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code(), 0) << round;
  }
}

TEST_F(MascotTrayMenuEndToEnd, MenuBarItemsActAndTakeNewLabels) {
  auto app = start_shown();
  xdotool_key("ctrl+1");
  EXPECT_EQ(outcome_of(*app, "native-menu"), "go-dashboard");
  app->run("menu-labels");
  EXPECT_EQ(outcome_of(*app, "menu-labels"), (Json{{"ok", nullptr}}));
  xdotool_key("ctrl+4");
  EXPECT_EQ(outcome_of(*app, "native-menu"), "go-my-tasks");
  // "file-reload" reloads the main page natively and never reaches it as an event.
  xdotool_key("ctrl+r");
  EXPECT_TRUE(app->report("ready"));
  std::this_thread::sleep_for(500ms);
  xdotool_key("F10");  // opens "File", where the new label shows
  std::this_thread::sleep_for(800ms);
  EXPECT_TRUE(save_screenshot("e2e-menu-bar.png"));
  xdotool_key("Escape");
  app->run("ping");
  EXPECT_EQ(outcome_of(*app, "pong"), "main");
}

TEST_F(MascotTrayMenuEndToEnd, StartUpWithoutAnIconFailsAtTheTray) {
  const auto errors = home.root() / "stderr.txt";
  AppProcess app(
      RUVOVI_E2E_BINARY,
      home.environment({{"RUVOVI_E2E_HTTP", server.base_url()}, {"RUVOVI_E2E_NO_ICON", "1"}}),
      errors);
  auto exit = app.wait_exit(20s);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code(), 101);
  EXPECT_EQ(read_text(errors),
            "Failed to setup app: error encountered during setup hook: icona systray\n");
}

}  // namespace
}  // namespace ruvovi::testing
