// The tray's frames, menu, status command, animation and clicks, against the fake shell.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/lifecycle.hpp"
#include "app/tray_frames.hpp"
#include "app/tray_state.hpp"
#include "app/zeziza_chat.hpp"
#include "desktop/command_caller.hpp"

namespace ruvovi {
namespace {

using Caller = testing::CommandCaller<>;

std::vector<std::string> labels_of(const Menu& menu) {
  std::vector<std::string> out;
  for (const auto& entry : menu.entries) {
    if (const auto* item = std::get_if<MenuItem>(&entry.value)) {
      out.push_back(item->id + "=" + item->label + (item->enabled ? "" : " (off)"));
    } else {
      out.push_back("-");
    }
  }
  return out;
}

std::vector<TrayProject> projects(std::size_t count) {
  std::vector<TrayProject> out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back({"p" + std::to_string(i), "P" + std::to_string(i)});
  return out;
}

Json projects_json(const std::vector<TrayProject>& list) {
  Json out = Json::array();
  for (const auto& p : list) out.push_back({{"id", p.id}, {"name", p.name}});
  return out;
}

RgbaImage two_pixels() { return {{10, 20, 30, 200, 1, 2, 3, 0}, 2, 1}; }

TEST(TrayFramesTest, APixelPulsesFromFullToFortyPercentAndBackWithItsColourKept) {
  const auto frames = build_tray_pulse_frames(two_pixels());
  ASSERT_EQ(frames.size(), 8u);
  const std::vector<int> alphas = {200, 182, 140, 98, 80, 98, 140, 182};
  for (std::size_t k = 0; k < frames.size(); ++k) {
    EXPECT_EQ(frames[k].pixels, (std::vector<std::uint8_t>{
                                    10, 20, 30, static_cast<std::uint8_t>(alphas[k]), 1, 2, 3, 0}))
        << k;
    EXPECT_EQ(frames[k].width, 2u);
  }
  EXPECT_EQ(fade_icon_alpha({1, 2, 3, 255, 9, 9}, 1.0f), (std::vector<std::uint8_t>{1, 2, 3, 255}));
  EXPECT_EQ(fade_icon_alpha({0, 0, 0, 255}, 2.0f)[3], 255);  // clamped
  EXPECT_EQ(fade_icon_alpha({0, 0, 0, 5}, 0.5f)[3], 3);      // 2.5 away from zero
}

TEST(TrayMenuTest, ProjectLabelsAreTidiedFallBackAndAreCutAtFortyEightCharacters) {
  const std::string s48(48, 'a');
  const std::string s49 = std::string(48, 'b') + "c";
  const std::string accented48 = std::string(46, 'x') + "èé";
  struct Case {
    std::string name, fallback, label;
  } cases[] = {
      {" \t Mio \t\t  progetto  ", "", "Mio progetto"},
      {"uno\u3000due\u00a0tre", "", "uno due tre"},
      {"   ", "  Senza  nome ", "Senza  nome"},
      {"\t", " \n ", "Progetto"},
      {"", "", "Progetto"},
      {s48, "", s48},
      {s49, "", std::string(47, 'b') + "…"},
      {accented48, "", accented48},
      {accented48 + "ù", "", std::string(46, 'x') + "è…"},
      {"", s49, std::string(47, 'b') + "…"},
  };
  for (const auto& [name, fallback, label] : cases)
    EXPECT_EQ(project_menu_label(name, fallback), label) << name;
}

TEST(TrayMenuTest, MenuListsAtMostFifteenProjectsAndCountsTheRest) {
  EXPECT_EQ(labels_of(build_tray_menu({}, {})),
            (std::vector<std::string>{
                "tray-open=Apri Rovidarari Ruvovi", "tray-zeziza=Parla con Zeziza", "-",
                "tray-empty=Nessun progetto in corso (off)", "-", "tray-quit=Esci"}));
  struct Case {
    std::size_t count;
    std::string more;
    std::string overflow;  // empty: no overflow item
  } cases[] = {
      {15, "", ""},
      {16, "", "tray-more=+ altri 1 (off)"},
      {40, "", "tray-more=+ altri 25 (off)"},
      {40, " {count} e {count} ", "tray-more=25 e 25 (off)"},
      {17, "{count}/{count}{count}", "tray-more=2/22 (off)"},
      {17, "ancora", "tray-more=ancora (off)"},
  };
  for (const auto& [count, more, overflow] : cases) {
    TrayLabels labels;
    labels.more = more;
    const auto shown = labels_of(build_tray_menu(projects(count), labels));
    const std::size_t items = std::min<std::size_t>(count, 15);
    ASSERT_EQ(shown.size(), 5 + items + (overflow.empty() ? 0 : 1)) << count;
    EXPECT_EQ(shown[3], "tray-project:p0=P0");
    EXPECT_EQ(shown[2 + items],
              "tray-project:p" + std::to_string(items - 1) + "=P" + std::to_string(items - 1));
    EXPECT_EQ(shown[3 + items], overflow.empty() ? "-" : overflow) << count;
  }
}

TEST(TrayMenuTest, LabelsAreTrimmedAndBlankOnesKeepTheBuiltInTexts) {
  TrayLabels labels{" Open ", "\tTalk\n", "  ", "", " Quit it ", "", "Untitled"};
  EXPECT_EQ(labels_of(build_tray_menu({{" id ", "\t"}}, labels)),
            (std::vector<std::string>{"tray-open=Open", "tray-zeziza=Talk", "-",
                                      "tray-project: id =Untitled", "-", "tray-quit=Quit it"}));
  EXPECT_EQ(busy_tooltip({}), "Rovidarari Ruvovi — run in corso");
  EXPECT_EQ(busy_tooltip({.tooltip_busy = " Busy "}), "Busy");
}

class TrayTest : public ::testing::Test {
 protected:
  Caller caller{tray_command_rows()};
  testing::FakeShell& shell = caller.shell;

  void SetUp() override {
    shell.icon = two_pixels();
    shell.windows["main"] = WindowSpec{};
    ASSERT_TRUE(create_tray(caller.app));
    stop_tray_animation(caller.app);  // the test ticks by hand
  }
  TrayState& tray() { return *caller.states.get<TrayState>(); }
  std::string status(bool busy, const std::vector<TrayProject>& list,
                     const Json& labels = nullptr) {
    Json args{{"busy", busy}, {"projects", projects_json(list)}};
    if (!labels.is_null()) args["labels"] = labels;
    return caller.call("set_tray_status", args);
  }
  // Marks the tray so a later look shows whether anything touched it.
  void mark_tray() {
    shell.tray->menu = Menu{};
    shell.tray->tooltip = "marked";
    shell.tray->icon = {};
  }
  bool tray_marked() { return shell.tray->menu.entries.empty() && shell.tray->tooltip == "marked"; }
};

TEST_F(TrayTest, TrayStartsIdleWithFrameZeroTheTitleAndNoProjects) {
  ASSERT_TRUE(shell.tray);
  EXPECT_EQ(shell.tray->id, "main");
  EXPECT_EQ(shell.tray->tooltip, "Rovidarari Ruvovi");
  EXPECT_EQ(shell.tray->icon.pixels, two_pixels().pixels);
  EXPECT_EQ(labels_of(shell.tray->menu), labels_of(build_tray_menu({}, {})));
  EXPECT_EQ(tray().frames.size(), 8u);
}

TEST(TrayCreateTest, WithoutAnIconTheTrayFailsAndNoStateIsRegistered) {
  Caller bare{tray_command_rows()};
  EXPECT_EQ(create_tray(bare.app), Result<void>(fail("icona systray")));
  EXPECT_EQ(bare.states.get<TrayState>(), nullptr);
  EXPECT_FALSE(bare.shell.tray);
  EXPECT_EQ(bare.call("set_tray_status", {{"busy", true}, {"projects", Json::array()}}), "null");
}

TEST_F(TrayTest, ARepeatedStatusLeavesTheTrayAloneAndAnyChangeRebuildsIt) {
  ASSERT_EQ(status(false, projects(2)), "null");
  mark_tray();
  EXPECT_EQ(status(false, projects(2)), "null");
  EXPECT_TRUE(tray_marked());

  auto renamed = projects(2);
  renamed[1].name = "P1 ";
  EXPECT_EQ(status(false, renamed), "null");
  EXPECT_FALSE(tray_marked());
  EXPECT_EQ(labels_of(shell.tray->menu)[4], "tray-project:p1=P1");

  const Json labels{{"quit", "Chiudi"}};
  EXPECT_EQ(status(false, renamed, labels), "null");
  mark_tray();
  EXPECT_EQ(status(false, renamed, labels), "null");  // the same labels
  EXPECT_EQ(status(false, renamed), "null");          // none: the stored ones stay
  EXPECT_TRUE(tray_marked());
  EXPECT_EQ(status(false, renamed, {{"quit", "Chiudi "}}), "null");  // compared untrimmed
  EXPECT_FALSE(tray_marked());
  EXPECT_EQ(labels_of(shell.tray->menu).back(), "tray-quit=Chiudi");

  mark_tray();
  EXPECT_EQ(status(true, renamed, {{"quit", "Chiudi "}, {"tooltipBusy", " In corsa "}}), "null");
  EXPECT_EQ(shell.tray->tooltip, "In corsa");
  EXPECT_TRUE(shell.tray->icon.pixels.empty());  // busy: the next tick sets the image
}

TEST_F(TrayTest, BusyTicksCycleTheFramesAndIdleGoesBackToFrameZero) {
  EXPECT_TRUE(animate_tray_tick(caller.app).valid());
  EXPECT_EQ(tray().next_frame, 0u);  // idle: no tick moves

  ASSERT_EQ(status(true, {}), "null");
  for (std::size_t k = 0; k < 10; ++k) {
    animate_tray_tick(caller.app).wait();
    EXPECT_EQ(shell.tray->icon.pixels, tray().frames[k % 8].pixels) << k;
  }
  ASSERT_EQ(status(false, {}), "null");
  EXPECT_EQ(tray().next_frame, 0u);
  EXPECT_EQ(shell.tray->icon.pixels, tray().frames[0].pixels);
  EXPECT_EQ(shell.tray->tooltip, "Rovidarari Ruvovi");
  animate_tray_tick(caller.app).wait();
  EXPECT_EQ(shell.tray->icon.pixels, tray().frames[0].pixels);

  ASSERT_EQ(status(true, {}), "null");
  animate_tray_tick(caller.app).wait();
  EXPECT_EQ(shell.tray->icon.pixels, tray().frames[0].pixels);  // busy again starts at frame 0
  animate_tray_tick(caller.app).wait();
  EXPECT_EQ(shell.tray->icon.pixels, tray().frames[1].pixels);
}

// A shell whose main thread is behind: posted steps wait until the test runs them,
// as a tick posted from the animation thread waits behind a status on the real one.
class LateMainShell : public testing::FakeShell {
 public:
  void post_main(std::move_only_function<void()> fn) override {
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(fn));
  }
  std::size_t posted_count() {
    std::lock_guard lock(posted_mutex_);
    return posted_.size();
  }
  void run_posted() {
    std::vector<std::move_only_function<void()>> steps;
    {
      std::lock_guard lock(posted_mutex_);
      steps.swap(posted_);
    }
    for (auto& step : steps) step();
  }

 private:
  std::mutex posted_mutex_;
  std::vector<std::move_only_function<void()>> posted_;
};

class TrayRaceTest : public ::testing::Test {
 protected:
  testing::CommandCaller<LateMainShell> caller{tray_command_rows()};
  LateMainShell& shell = caller.shell;

  void SetUp() override {
    shell.icon = two_pixels();
    shell.windows["main"] = WindowSpec{};
    ASSERT_TRUE(create_tray(caller.app));
    stop_tray_animation(caller.app);
  }
  TrayState& tray() { return *caller.states.get<TrayState>(); }
  void status(bool busy) {
    ASSERT_EQ(caller.call("set_tray_status", {{"busy", busy}, {"projects", Json::array()}}),
              "null");
  }
};

TEST_F(TrayRaceTest, TicksPostedBeforeTheIdleResetLeaveTheIdleImage) {
  struct Case {
    std::size_t ticks_run;     // ticks whose step ran while still busy
    std::size_t ticks_queued;  // ticks posted, then overtaken by the idle status
  } cases[] = {{0, 1}, {1, 1}, {3, 2}, {7, 1}, {8, 8}, {0, 20}};
  for (const auto& [ticks_run, ticks_queued] : cases) {
    status(true);
    for (std::size_t k = 0; k < ticks_run; ++k) {
      (void)animate_tray_tick(caller.app);
      shell.run_posted();
    }
    std::vector<std::future<void>> late;
    for (std::size_t k = 0; k < ticks_queued; ++k) late.push_back(animate_tray_tick(caller.app));
    status(false);
    shell.run_posted();
    for (auto& step : late)
      EXPECT_EQ(step.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(shell.tray->icon.pixels, tray().frames[0].pixels) << ticks_run << "+" << ticks_queued;
    EXPECT_EQ(tray().next_frame, 0u);
  }
}

TEST_F(TrayRaceTest, AnAnimationThreadRacingTheResetNeverLeavesAFrameOverTheIdleImage) {
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    while (!stop) (void)animate_tray_tick(caller.app);
  });
  for (int round = 0; round < 200; ++round) {
    status(true);
    // The thread has posted at least one frame that the reset now overtakes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shell.posted_count() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_GT(shell.posted_count(), 0u);
    status(false);
    shell.run_posted();
    ASSERT_EQ(shell.tray->icon.pixels, tray().frames[0].pixels) << "round " << round;
  }
  stop = true;
  ticker.join();
}

TEST_F(TrayTest, MalformedStatusArgumentsAreRefusedBeforeAnythingChanges) {
  mark_tray();
  const std::string prefix = "error: invalid args ";
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {{{"projects", Json::array()}},
       "`busy` for command `set_tray_status`: command set_tray_status missing "
       "required key busy"},
      {{{"busy", 1}, {"projects", Json::array()}},
       "`busy` for command `set_tray_status`: invalid type: integer `1`, expected a boolean"},
      {{{"busy", true}},
       "`projects` for command `set_tray_status`: command set_tray_status missing required key "
       "projects"},
      {Json::parse(R"({"busy":true,"projects":[{"id":"x"}]})"),
       "`projects` for command `set_tray_status`: missing field "
       "`name`"},
      {Json::parse(R"({"busy":true,"projects":[["x"]]})"),
       "`projects` for command `set_tray_status`: invalid length 1, expected struct TrayProject "
       "with 2 elements"},
      {{{"busy", true}, {"projects", Json::array()}, {"labels", {{"open", nullptr}}}},
       "`labels` for command `set_tray_status`: invalid type: null, expected a string"},
      {{{"busy", true},
        {"projects", Json::array()},
        {"labels", Json::array({"", "", "", "", "", "", "", ""})}},
       "`labels` for command `set_tray_status`: invalid length 8, expected fewer elements in "
       "array"},
  };
  for (const auto& [args, error] : cases)
    EXPECT_EQ(caller.call("set_tray_status", args), prefix + error) << args;
  EXPECT_TRUE(tray_marked());
  EXPECT_FALSE(tray().busy);
  // Labels as a short array: the missing trailing ones are empty.
  EXPECT_EQ(status(false, {}, Json::array({"Apri ora", " Zeziza "})), "null");
  EXPECT_EQ(labels_of(shell.tray->menu)[1], "tray-zeziza=Zeziza");
  EXPECT_EQ(labels_of(shell.tray->menu).back(), "tray-quit=Esci");
}

TEST_F(TrayTest, MenuClicksShowMainEmitTheirIdOrOpenTheMascotChat) {
  caller.states.manage(
      std::make_shared<Lifecycle>(caller.app, WindowSpec{.label = "main"}, LifecycleServices{}));
  ::testing::internal::CaptureStderr();
  tray_menu_event(caller.app, "tray-zeziza");  // no mascot state yet
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[zeziza] Could not open chat: state not managed: ZezizaState\n");
  caller.states.manage(std::make_shared<ZezizaState>());
  struct Case {
    std::string id;
    std::vector<std::string> tray_events;  // payloads of "native-tray"
    bool shows_main;
  } cases[] = {
      {"tray-open", {"\"tray-open\""}, true},
      {"tray-project: p1 ", {"\"tray-project: p1 \""}, true},
      {"tray-project: \t", {}, false},
      {"tray-zeziza", {}, false},
      {"tray-empty", {}, false},
      {"file-reload", {}, false},
  };
  for (const auto& [id, tray_events, shows_main] : cases) {
    shell.events.clear();
    shell.ops.clear();
    tray_menu_event(caller.app, id);
    std::vector<std::string> seen;
    for (const auto& event : shell.events_named("native-tray")) seen.push_back(event.payload_json);
    EXPECT_EQ(seen, tray_events) << id;
    const bool shown =
        std::ranges::count(shell.ops, std::pair<std::string, WindowOp>{"main", WindowOp::Show});
    EXPECT_EQ(shown, shows_main) << id;
  }
  shell.events.clear();
  tray_menu_event(caller.app, "tray-zeziza");
  ASSERT_EQ(shell.events_named("desktop-zeziza-open").size(), 1u);
  std::lock_guard lock(caller.states.get<ZezizaState>()->mutex);
  EXPECT_TRUE(caller.states.get<ZezizaState>()->pending_chat.has_value());
}

}  // namespace
}  // namespace ruvovi
