#include "app/lifecycle.hpp"

#include <gtest/gtest.h>

#include "app/setup_app.hpp"
#include "app/tray_menu_id.hpp"
#include "support/fake_shell.hpp"

namespace ruvovi {
namespace {

using Ops = std::vector<std::pair<std::string, WindowOp>>;

WindowSpec main_spec() {
  WindowSpec spec;
  spec.label = "main";
  spec.url = "index.html";
  spec.visible = false;
  return spec;
}

class LifecycleTest : public ::testing::Test {
 protected:
  LifecycleTest() { states.manage(lifecycle); }

  LifecycleServices counting_hooks() {
    LifecycleServices hooks;
    hooks.reset_native_calls = [this](App&) { ++resets; };
    hooks.discard_free_engines = [this](App&) { ++discards; };
    hooks.end_child_processes = [this](App&) { ++ended; };
    return hooks;
  }

  testing::FakeShell shell;
  Runtime runtime{1, 2};
  States states;
  App app{shell, runtime, states};
  int resets = 0, discards = 0, ended = 0;
  std::shared_ptr<Lifecycle> lifecycle =
      std::make_shared<Lifecycle>(app, main_spec(), counting_hooks());

  void with_main(std::string url = "ruvovi://localhost/index.html") {
    ASSERT_TRUE(lifecycle->ensure_main_window());
    shell.urls["main"] = std::move(url);
  }
};

TEST_F(LifecycleTest, MainWindowIsBuiltHiddenOnceAndShownOnlyByItsFirstFinishedLoad) {
  ASSERT_TRUE(lifecycle->ensure_main_window());
  ASSERT_TRUE(lifecycle->ensure_main_window());
  ASSERT_TRUE(shell.windows.contains("main"));
  EXPECT_FALSE(shell.windows["main"].visible);
  EXPECT_TRUE(shell.ops.empty());

  lifecycle->on_main_page_load("main", PageLoad::Started);
  EXPECT_EQ(resets, 1);
  EXPECT_TRUE(shell.ops.empty());
  lifecycle->on_main_page_load("main", PageLoad::Finished);
  EXPECT_EQ(shell.ops, (Ops{{"main", WindowOp::Show}, {"main", WindowOp::Focus}}));

  // A reload resets calls again but shows nothing a second time.
  lifecycle->on_main_page_load("main", PageLoad::Started);
  lifecycle->on_main_page_load("main", PageLoad::Finished);
  EXPECT_EQ(resets, 2);
  EXPECT_EQ(shell.ops.size(), 2u);
}

TEST_F(LifecycleTest, OtherWindowsLoadsAndClosesAreLeftAlone) {
  for (const char* label : {"call-cameras", "desktop-avatar", "board-1"}) {
    lifecycle->on_main_page_load(label, PageLoad::Started);
    lifecycle->on_main_page_load(label, PageLoad::Finished);
    EXPECT_FALSE(lifecycle->on_main_close_requested(label)) << label;
  }
  EXPECT_EQ(resets, 0);
  EXPECT_TRUE(shell.ops.empty());
  EXPECT_TRUE(lifecycle->on_main_close_requested("main"));
  EXPECT_EQ(shell.ops, (Ops{{"main", WindowOp::Hide}}));
}

TEST_F(LifecycleTest, MenuIdsAreRoutedByKind) {
  with_main();
  lifecycle->on_menu_event("file-reload");
  lifecycle->on_menu_event("inspect");
  EXPECT_EQ(shell.ops, (Ops{{"main", WindowOp::Reload}, {"main", WindowOp::OpenDevtools}}));
  for (const char* id : {"tray-open", "tray-quit", "tray-zeziza", "tray-project:p1"})
    lifecycle->on_menu_event(id);
  EXPECT_TRUE(shell.events.empty());
  lifecycle->on_menu_event("go-dashboard");
  lifecycle->on_menu_event("tray-project: ");
  auto events = shell.events_named("native-menu");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].target, "*");
  EXPECT_EQ(events[0].payload_json, "\"go-dashboard\"");
  EXPECT_EQ(events[1].payload_json, "\"tray-project: \"");
}

TEST_F(LifecycleTest, TrayMenuIds) {
  for (const char* id :
       {"tray-zeziza", "tray-open", "tray-quit", "tray-project:a", "tray-project: a "}) {
    EXPECT_TRUE(is_tray_menu_id(id)) << id;
  }
  for (const char* id :
       {"tray-project:", "tray-project:\u3000", "tray-Open", "tray-open ", "go-board", ""}) {
    EXPECT_FALSE(is_tray_menu_id(id)) << id;
  }
}

TEST_F(LifecycleTest, SecondInstanceBuildsAMissingMainWindowAndBringsItForward) {
  lifecycle->on_second_instance({"--x"}, "/tmp");
  ASSERT_TRUE(shell.windows.contains("main"));
  EXPECT_EQ(
      shell.ops,
      (Ops{{"main", WindowOp::Unminimize}, {"main", WindowOp::Show}, {"main", WindowOp::Focus}}));
}

TEST_F(LifecycleTest, ShowMainWindowGivesUpWhenTheWindowCannotBeBuilt) {
  shell.fail_next_window = "no display";
  show_main_window(app);
  EXPECT_TRUE(shell.ops.empty());
}

TEST_F(LifecycleTest, QuitDiscardsFreeEnginesHidesThenDestroysEveryWindowAndExitsWithZero) {
  with_main();
  shell.windows["call-cameras"] = WindowSpec{};
  quit_app(app);
  EXPECT_EQ(discards, 1);
  EXPECT_EQ(shell.ops, (Ops{{"call-cameras", WindowOp::Hide},
                            {"main", WindowOp::Hide},
                            {"call-cameras", WindowOp::Destroy},
                            {"main", WindowOp::Destroy}}));
  EXPECT_EQ(shell.exit_code, 0);
  lifecycle->on_exit();
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(ended, 1);
}

TEST_F(LifecycleTest, CallWindowOnlyForTheExactPageOfTheMainOrigin) {
  with_main("ruvovi://localhost/index.html?tab=1#top");
  auto request = [](std::string url, std::string opener = "main", bool from_app_page = true) {
    NewWindowRequest made{opener, url, {}, {}};
    made.from_app_page = from_app_page;
    return made;
  };
  auto spec = lifecycle->open_call_window(request("ruvovi://localhost/call-window.html"));
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->label, "call-cameras");
  EXPECT_EQ(spec->title, "Rovidarari");
  EXPECT_EQ(spec->url, "ruvovi://localhost/call-window.html");
  EXPECT_TRUE(spec->visible);

  for (const char* url :
       {"ruvovi://localhost/call-window.html?x=1", "ruvovi://localhost/call-window.html#f",
        "ruvovi://other/call-window.html", "http://localhost/call-window.html",
        "ruvovi://localhost/index.html", "/call-window.html", ""}) {
    EXPECT_FALSE(lifecycle->open_call_window(request(url))) << url;
  }
  EXPECT_FALSE(
      lifecycle->open_call_window(request("ruvovi://localhost/call-window.html", "call-cameras")));
  // The exact page, asked for by a frame inside the main page.
  EXPECT_FALSE(
      lifecycle->open_call_window(request("ruvovi://localhost/call-window.html", "main", false)));

  shell.windows["call-cameras"] = *spec;
  EXPECT_FALSE(lifecycle->open_call_window(request("ruvovi://localhost/call-window.html")));
  shell.windows.erase("call-cameras");
  EXPECT_TRUE(lifecycle->open_call_window(request("ruvovi://localhost/call-window.html")));
}

TEST_F(LifecycleTest, CallWindowIsRefusedWithoutAMainPageToResolveAgainst) {
  EXPECT_FALSE(
      lifecycle->open_call_window({"main", "ruvovi://localhost/call-window.html", {}, {}}));
  with_main("about:blank");
  EXPECT_FALSE(lifecycle->open_call_window({"main", "about:blank/call-window.html", {}, {}}));
}

TEST_F(LifecycleTest, SetupStopsAtTheFirstFailingStep) {
  std::vector<std::string> ran;
  std::vector<SetupStep> steps{
      [&](App&) -> Result<void> {
        ran.push_back("store");
        return fail("disk full");
      },
      main_window_step(),
  };
  auto done = setup_app(app, steps);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "disk full");
  EXPECT_EQ(ran, std::vector<std::string>{"store"});
  EXPECT_FALSE(shell.windows.contains("main"));

  EXPECT_TRUE(setup_app(app, {main_window_step()}));
  EXPECT_TRUE(shell.windows.contains("main"));
}

}  // namespace
}  // namespace ruvovi
