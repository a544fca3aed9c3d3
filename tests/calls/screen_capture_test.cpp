// Screen and window capture through the commands, against an X server of the test's own with
// windows of known colours: the listing, source choice, sizes, rates, cursor, and every way a
// capture ends or fails to start.
#include <gtest/gtest.h>

#include <regex>

#include "calls/media_tracks.hpp"
#include "support/eventually.hpp"
#include "support/network_namespace.hpp"
#include "support/screen_capture_fixture.hpp"

namespace ruvovi::calls {
namespace {

using testing::DecodedJpeg;
using testing::eventually;
using testing::FrameLog;
using testing::kBlue;
using testing::kCoffeeTitle;
using testing::kGreen;
using testing::kOrange;
using testing::near;
using testing::WindowSpec;

// The tests share this fixture's setup and harness; those that need a server start it themselves,
// through open_windows or start_desktop.
class ScreenCapture : public testing::ScreenCaptureTest {
 protected:
  // Two named windows, one mapped without a name and one named but unmapped.
  void open_windows(int width, int height, std::vector<std::string> server_args = {}) {
    start_desktop(width, height, std::move(server_args));
    // A fatal assertion leaves only the function it is in, so this helper checks for one here and
    // each caller has to check again after it.
    if (HasFatalFailure()) return;
    // This window carries two different names, and the listing must give the first.
    coffee = client->create_window({100, 100, 640, 360, kOrange, kCoffeeTitle, "caffe"});
    // The first name is empty, so the title has to come from the second, where the byte e8 is è in
    // Latin-1. The listing is expected to give it in UTF-8.
    blue = client->create_window({800, 120, 320, 240, kBlue, "", "Finestra perch\xe8"});
    unnamed = client->create_window({50, 600, 100, 100, kGreen, "", ""});
    hidden = client->create_window({300, 500, 100, 100, kGreen, "Nascosta", "", false});
  }
  // The screen is the first entry of the listing. A refused listing gives an empty id here, and it
  // is then the caller's own checks that fail.
  std::string screen_id() {
    auto listed = harness.invoke("native_screen_sources", {});
    return listed ? (*listed)[0]["id"].get<std::string>() : std::string();
  }

  xcb_window_t coffee = 0, blue = 0, unnamed = 0, hidden = 0;
};

// The expected record is compared as a whole, so an extra or missing key fails as well as a wrong
// value.
Json window_source(xcb_window_t window, const std::string& title) {
  return {{"id", std::to_string(window)}, {"title", title}, {"kind", "window"}};
}

TEST_F(ScreenCapture, ListsTheScreenFirstThenNamedWindows) {
  ASSERT_TRUE(testing::in_test_network_namespace());
  for (auto [width, height] : {std::pair{1280, 800}, std::pair{2560, 1440}}) {
    // Each pass calls this again and overwrites the four window ids, so the expectations below
    // belong to the desktop of that pass.
    open_windows(width, height);
    if (HasFatalFailure()) return;
    auto answer = harness.start("native_screen_sources", {}).get();
    ASSERT_TRUE(answer) << answer.error();
    // The screen, coffee and blue. The window without a name and the unmapped one are left out.
    ASSERT_EQ(answer->size(), 3u) << answer->dump();
    const Json& screen = (*answer)[0];
    EXPECT_EQ(screen["kind"], "screen");
    EXPECT_EQ(screen["title"], "");
    EXPECT_EQ((*answer)[1], window_source(coffee, kCoffeeTitle));
    EXPECT_EQ((*answer)[2], window_source(blue, "Finestra perch\u00e8"));
    for (const Json& source : *answer) {
      // Plain decimal, with no leading zero unless the id is 0 itself. Sources are chosen by the
      // exact text, so each must have one spelling.
      EXPECT_TRUE(std::regex_match(source["id"].get<std::string>(), std::regex("0|[1-9][0-9]*")))
          << source;
    }
    EXPECT_EQ(harness.invoke("native_screen_sources", {}), *answer) << "ids change";
    // Keys in their record order.
    auto text = answer_json_text(*harness.invoke_answer("native_screen_sources", {}));
    // The checks above read values by key and say nothing of order, so the text itself is
    // searched: id opens the record, then title, then kind, and the brace after it shows that
    // nothing follows.
    EXPECT_TRUE(text.starts_with(R"([{"id":)") &&
                text.find(R"(","title":"","kind":"screen"},)") != std::string::npos)
        << text;

    // A window manager's list is taken as it stands, unmapped windows included.
    client->set_client_list({blue, hidden, coffee});
    // The list names blue before coffee, the reverse of the order found without it, so this shows
    // that the order is taken over too. The screen still comes first, which makes four.
    auto managed = harness.invoke("native_screen_sources", {});
    ASSERT_TRUE(managed);
    ASSERT_EQ(managed->size(), 4u) << managed->dump();
    EXPECT_EQ((*managed)[1], window_source(blue, "Finestra perch\u00e8"));
    EXPECT_EQ((*managed)[2], window_source(hidden, "Nascosta"));
    EXPECT_EQ((*managed)[3], window_source(coffee, kCoffeeTitle));
  }
}

TEST_F(ScreenCapture, ChoosesSourcesByExactIdAndKind) {
  open_windows(1280, 800);
  if (HasFatalFailure()) return;
  const std::string window = std::to_string(coffee);
  const std::string invalid = "invalid args `kind` for command `native_screen_capture`: ";
  struct Case {
    Json args;
    std::string refusal;  // empty: the capture starts
  };
  // A leading zero makes the same number a different id, and an id of the other kind is not found
  // either. The kind may be a bare name or a map with that name as its only key and null as its
  // value; the other shapes are each refused with their own message.
  const Case cases[] = {
      {{{"sourceId", "0" + window}, {"kind", "window"}, {"constraints", nullptr}}, "NotFoundError"},
      {{{"sourceId", window}, {"kind", "screen"}, {"constraints", nullptr}}, "NotFoundError"},
      {{{"sourceId", screen_id()}, {"kind", "window"}, {"constraints", nullptr}}, "NotFoundError"},
      {{{"sourceId", window}, {"kind", {{"window", nullptr}}}, {"constraints", nullptr}}, ""},
      {{{"sourceId", screen_id()}, {"kind", {{"screen", nullptr}}}, {"constraints", {}}}, ""},
      {{{"sourceId", window}, {"kind", "Window"}, {"constraints", nullptr}},
       invalid + "unknown variant `Window`, expected `screen` or `window`"},
      {{{"sourceId", window}, {"kind", "monitor"}, {"constraints", nullptr}},
       invalid + "unknown variant `monitor`, expected `screen` or `window`"},
      {{{"sourceId", window}, {"kind", {{"monitor", nullptr}}}, {"constraints", nullptr}},
       invalid + "unknown variant `monitor`, expected `screen` or `window`"},
      {{{"sourceId", window}, {"kind", {{"window", 1}}}, {"constraints", nullptr}},
       invalid + "invalid type: integer `1`, expected unit"},
      {{{"sourceId", window}, {"kind", Json::object()}, {"constraints", nullptr}},
       invalid + "invalid value: map, expected map with a single key"},
      {{{"sourceId", window},
        {"kind", {{"window", nullptr}, {"screen", nullptr}}},
        {"constraints", nullptr}},
       invalid + "invalid value: map, expected map with a single key"},
      {{{"sourceId", window}, {"kind", 1}, {"constraints", nullptr}},
       invalid + "invalid type: integer `1`, expected string or map"},
      {{{"sourceId", 7}, {"kind", "window"}, {"constraints", nullptr}},
       "invalid args `sourceId` for command `native_screen_capture`: invalid type: integer `7`, "
       "expected a string"},
      {{{"sourceId", window}, {"kind", "window"}},
       "invalid args `constraints` for command `native_screen_capture`: command "
       "native_screen_capture missing required key constraints"},
  };
  for (const Case& c : cases) {
    // The cases that start are not stopped here, so their captures run on beside the later ones
    // until the reset below.
    auto answer = harness.invoke("native_screen_capture", c.args);
    if (c.refusal.empty()) {
      ASSERT_TRUE(answer) << c.args << ": " << answer.error();
      EXPECT_EQ((*answer)["kind"], "video");
    } else {
      ASSERT_FALSE(answer) << c.args;
      EXPECT_EQ(answer.error(), c.refusal) << c.args;
    }
  }
  // Ends the two captures that the accepted cases started, so that the thread count and the list
  // of captures are at rest for the second half.
  EXPECT_EQ(harness.invoke("native_calls_reset", {}), Json(nullptr));
  ASSERT_TRUE(threads_ended());

  // Without a source or a kind nothing starts.
  const int started = *threads_started;
  // A source or kind that is absent and one that is null get the same refusal. Constraints differ:
  // null is accepted above, but leaving the key out is an error.
  for (Json args : {Json{{"kind", "window"}, {"constraints", nullptr}},
                    Json{{"sourceId", window}, {"constraints", nullptr}},
                    Json{{"sourceId", window}, {"kind", nullptr}, {"constraints", nullptr}},
                    Json{{"sourceId", nullptr}, {"kind", "screen"}, {"constraints", nullptr}}}) {
    auto answer = harness.invoke("native_screen_capture", args);
    ASSERT_FALSE(answer) << args;
    EXPECT_EQ(answer.error(), "NotFoundError: capture source required") << args;
  }
  // The refusal has to come before a thread is started, not after one has run and ended.
  EXPECT_EQ(*threads_started, started);
  std::lock_guard lock(harness.calls->captures_mutex);
  EXPECT_TRUE(harness.calls->captures.empty());
}

TEST_F(ScreenCapture, AWindowAtTheDefaultsKeepsItsSizeAndColour) {
  open_windows(1280, 800);
  if (HasFatalFailure()) return;
  auto answer = harness.invoke_answer(
      "native_screen_capture",
      {{"sourceId", std::to_string(coffee)}, {"kind", "window"}, {"constraints", nullptr}});
  ASSERT_TRUE(answer) << answer.error();
  const std::string text = answer_json_text(*answer);
  const std::string id = Json::parse(text)["id"].get<std::string>();
  EXPECT_EQ(id.size(), 36u);
  // The width and height are null although the frames turn out to be 640 × 360, so a caller cannot
  // learn the frame size from this answer.
  EXPECT_EQ(text, R"({"id":")" + id + R"(","kind":"video","width":null,"height":null})");
  // Any decoded frame will do here; its size and colour are then checked one by one, so a failure
  // tells which of them was wrong.
  auto seen = snapshot_when(id, [](const DecodedJpeg& jpeg) { return jpeg.width > 0; });
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->width, 640);
  EXPECT_EQ(seen->height, 360);
  EXPECT_TRUE(near(seen->centre(), kOrange)) << seen->centre().r << "," << seen->centre().g;

  auto other = capture(blue);
  auto blue_seen = snapshot_when(
      track_of(other), [](const DecodedJpeg& jpeg) { return near(jpeg.centre(), kBlue); });
  ASSERT_TRUE(blue_seen);
  EXPECT_EQ(blue_seen->width, 320);
}

// Without MIT-SHM frames come through GetImage; without RandR the whole root is the one screen.
// (Xvfb itself cannot run without XFixes.)
TEST_F(ScreenCapture, ServersWithoutAnExtensionStillCapture) {
  struct Case {
    const char* missing;
    bool root_screen;
  };
  for (const Case& c : {Case{"MIT-SHM", false}, Case{"RANDR", true}}) {
    SCOPED_TRACE(c.missing);
    // The extension is switched off when the server starts, so each case needs a desktop of its
    // own.
    open_windows(1280, 800, {"-extension", c.missing});
    if (HasFatalFailure()) return;
    const std::string screen = screen_id();
    // An equality of two truths: the id must be 0 without RandR, and must not be 0 when only
    // MIT-SHM is missing.
    EXPECT_EQ(screen == "0", c.root_screen) << c.missing << ": " << screen;
    const std::string window = track_of(capture(coffee));
    auto seen = snapshot_when(window, [](const DecodedJpeg& jpeg) { return jpeg.width > 0; });
    ASSERT_TRUE(seen) << c.missing;
    EXPECT_EQ(seen->width, 640) << c.missing;
    EXPECT_EQ(seen->height, 360) << c.missing;
    EXPECT_TRUE(near(seen->centre(), kOrange)) << c.missing;
    const std::string whole = track_of(capture(screen, "screen", {{"frameRate", 30}}));
    auto root = snapshot_when(whole, [](const DecodedJpeg& jpeg) { return jpeg.width > 0; });
    ASSERT_TRUE(root) << c.missing;
    EXPECT_EQ(root->width, 1280) << c.missing;
    EXPECT_EQ(root->height, 800) << c.missing;
    // The next pass starts another desktop, so every capture thread of this one has to be gone
    // first.
    EXPECT_EQ(harness.invoke("native_calls_reset", {}), Json(nullptr));
    ASSERT_TRUE(threads_ended());
  }
}

TEST_F(ScreenCapture, FramesFitTheConstraintsAndAreNeverEnlarged) {
  start_desktop(2560, 1440);
  if (HasFatalFailure()) return;
  const xcb_window_t wide = client->create_window({40, 40, 1280, 720, kBlue, "larga", ""});
  // Both sides are odd, and the frames are expected one pixel smaller each way, at the even size
  // 640 × 360.
  const xcb_window_t odd = client->create_window({1500, 900, 641, 361, kGreen, "dispari", ""});
  struct Case {
    std::string source;
    const char* kind;
    Json constraints;
    int width, height;
  };
  // The screen shrinks by default to 1920 × 1080, three quarters of its size. In the third case a
  // width of 640 is a quarter of 2560, so the height is 360 and the ideal of 640 is not filled, as
  // the shape is kept. The 1280 × 720 window is below the default limit and stays as it is.
  const Case cases[] = {
      {screen_id(), "screen", nullptr, 1920, 1080},
      {screen_id(), "screen", {{"width", {{"max", 1280}}}}, 1280, 720},
      {screen_id(), "screen", {{"width", 640}, {"height", {{"ideal", 640}}}}, 640, 360},
      {std::to_string(wide), "window", nullptr, 1280, 720},
      {std::to_string(odd), "window", nullptr, 640, 360},
  };
  for (const Case& c : cases) {
    const std::string id = track_of(capture(c.source, c.kind, c.constraints));
    auto seen = snapshot_when(id, [](const DecodedJpeg& jpeg) { return jpeg.width > 0; });
    ASSERT_TRUE(seen) << c.constraints;
    EXPECT_EQ(seen->width, c.width) << c.source << " " << c.constraints;
    EXPECT_EQ(seen->height, c.height) << c.source << " " << c.constraints;
    EXPECT_EQ(harness.invoke("native_media_stop", {{"id", id}}), Json(nullptr));
  }
  // A window pushed half off the screen gives the part that is on it, and goes on.
  const std::string id = track_of(capture(wide));
  // The left edge goes to 2240 on a screen 2560 wide, which leaves 320 of the window's 1280
  // columns visible.
  client->move(wide, 2560 - 320, 40);
  // Frames grabbed before the move are still 1280 wide, so this waits for the new width.
  auto clipped = snapshot_when(id, [](const DecodedJpeg& jpeg) { return jpeg.width == 320; });
  ASSERT_TRUE(clipped);
  EXPECT_EQ(clipped->height, 720);
  EXPECT_TRUE(near(clipped->centre(), kBlue));
  EXPECT_EQ(ended_events(id), 0u);
}

TEST_F(ScreenCapture, ARateChangeHoldsFromTheNextFrames) {
  open_windows(1280, 800);
  if (HasFatalFailure()) return;
  // Starting at 30 frames a second, about 33 ms apart, makes the change to 200 ms easy to tell.
  const std::string id = track_of(capture(coffee, {{"frameRate", 30}}));
  FrameLog log(harness, id);
  ASSERT_TRUE(eventually([&] { return log.count() >= 3; }));
  ASSERT_EQ(
      harness.invoke("native_media_constraints", {{"id", id}, {"constraints", {{"frameRate", 5}}}}),
      Json(nullptr));
  // The pass under way may still use the old period; the ones after it wait 200 ms each.
  const std::size_t changed = log.count() + 2;
  // Five intervals lie between six frames, from changed to changed + 5, so the log must hold at
  // least changed + 6 before it is read.
  constexpr std::size_t kIntervals = 5;
  ASSERT_TRUE(eventually([&] { return log.count() >= changed + kIntervals + 1; }));
  const auto frames = log.frames();
  const std::int64_t span =
      frames[changed + kIntervals].timestamp_us - frames[changed].timestamp_us;
  // Each period starts at least 200 ms after the last; a grab varies by far less than that.
  EXPECT_GE(span / std::int64_t(kIntervals), 160'000) << span;
}

TEST_F(ScreenCapture, ThePointerIsDrawnIntoCapturedFrames) {
  open_windows(1280, 800);
  if (HasFatalFailure()) return;
  const std::string id = track_of(capture(coffee));
  // The centre has to be seen orange first, or a later frame of another colour would prove nothing
  // about the pointer.
  ASSERT_TRUE(
      snapshot_when(id, [](const DecodedJpeg& jpeg) { return near(jpeg.centre(), kOrange); }));
  // Screen coordinates: the window's corner at 100, 100 plus half of its 640 × 360, which is 420,
  // 280.
  client->move_pointer(100 + 320, 100 + 180);
  // It is enough that the centre is no longer orange, so the test does not depend on the colour of
  // the pointer's image.
  EXPECT_TRUE(snapshot_when(id, [](const DecodedJpeg& jpeg) {
    return !near(jpeg.centre(), kOrange, 40);
  })) << "no pointer at the window's centre";
}

TEST_F(ScreenCapture, AClosedWindowEndsOnlyItsOwnCapture) {
  open_windows(1280, 800);
  if (HasFatalFailure()) return;
  const std::string closing = track_of(capture(coffee));
  const std::string staying = track_of(capture(blue));
  client->destroy(coffee);
  ASSERT_TRUE(eventually([&] { return ended_events(closing) == 1; }));
  // Waiting for three frames shows that the other capture lives on, and also gives a second ended
  // event time to arrive before the counts are read.
  FrameLog log(harness, staying);
  EXPECT_TRUE(eventually([&] { return log.count() >= 3; }));
  EXPECT_EQ(ended_events(closing), 1u);
  EXPECT_EQ(ended_events(staying), 0u);
  EXPECT_FALSE(media_track_of(*harness.calls, closing));
}

TEST_F(ScreenCapture, AnUnmappedWindowPausesItsCapture) {
  open_windows(1280, 800);
  if (HasFatalFailure()) return;
  const std::string id = track_of(capture(coffee));
  FrameLog log(harness, id);
  // Frames must have been coming before the window is unmapped, or their absence afterwards would
  // mean nothing.
  ASSERT_TRUE(eventually([&] { return log.count() >= 2; }));
  client->unmap(coffee);
  // Frames stop: nothing new arrives over several periods (waits for a second capture's frames).
  const std::string watch = track_of(capture(blue));
  FrameLog clock(harness, watch);
  const std::size_t hidden_at = log.count() + 1;  // one grab may have been under way
  // The wait is counted in the other capture's frames and not in time, so on a slow machine it
  // grows along with the periods it has to cover.
  ASSERT_TRUE(eventually([&] { return clock.count() >= 20; }));
  EXPECT_LE(log.count(), hidden_at);
  client->map(coffee);
  // Three beyond the one late grab allowed above, so the frames can only come from a capture that
  // has resumed.
  EXPECT_TRUE(eventually([&] { return log.count() >= hidden_at + 3; }));
  EXPECT_EQ(ended_events(id), 0u);
}

TEST_F(ScreenCapture, OnlyTemporaryErrorsAbortAtTheStartLimit) {
  open_windows(1280, 800);
  if (HasFatalFailure()) return;
  // The unmapped window is listed only through the client list. With it the source is found, and
  // the start goes on to wait for a frame that does not come.
  client->set_client_list({hidden});
  // Half a second stands in for the long limit, and has to be set before the capture starts.
  setup->start_limit = std::chrono::milliseconds(500);
  auto answer = capture(hidden);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "AbortError");
  EXPECT_TRUE(threads_ended());
  EXPECT_TRUE(harness.calls->tracks.empty());
}

TEST_F(ScreenCapture, AResetEndsTheCaptureWithoutAnEvent) {
  open_windows(1280, 800);
  if (HasFatalFailure()) return;
  const std::string id = track_of(capture(coffee));
  EXPECT_EQ(harness.invoke("native_calls_reset", {}), Json(nullptr));
  EXPECT_TRUE(threads_ended());
  EXPECT_FALSE(media_track_of(*harness.calls, id));
  // Read after the threads have ended, when no capture thread is left to send a late event.
  EXPECT_EQ(ended_events(id), 0u);
}

TEST_F(ScreenCapture, AServerThatGoesAwayEndsTheCapture) {
  open_windows(1280, 800);
  if (HasFatalFailure()) return;
  const std::string window = track_of(capture(coffee));
  const std::string screen = track_of(capture(screen_id(), "screen"));
  server->kill();
  // One server serves both captures, and each has to report its own end exactly once.
  EXPECT_TRUE(eventually([&] { return ended_events(window) == 1 && ended_events(screen) == 1; }));
  EXPECT_TRUE(threads_ended());
  auto listed = harness.invoke("native_screen_sources", {});
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "screen-capture-unavailable");
  // The window's id is stale by now, yet the refusal is about the display and not a source that
  // was not found.
  auto again = capture(coffee);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "NotAllowedError");
}

TEST_F(ScreenCapture, WithoutADisplayNothingIsCaptured) {
  for (std::optional<std::string> display :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>(":4095")}) {
    // No desktop is started in this test. The display is changed between commands on the same
    // harness: first unset, then empty, then a number where no server is expected.
    setup->display = display;
    auto listed = harness.invoke("native_screen_sources", {});
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), "screen-capture-unavailable");
    auto captured = capture("0", "screen");
    ASSERT_FALSE(captured);
    EXPECT_EQ(captured.error(), "NotAllowedError");
  }
  EXPECT_TRUE(harness.calls->tracks.empty());
}

TEST_F(ScreenCapture, ARefusedThreadAnswersAndLeavesNothing) {
  open_windows(1280, 800);
  if (HasFatalFailure()) return;
  // Drops the function it is given and reports failure, so the capture's thread never runs. The
  // command must answer from that result alone, without waiting for a first frame.
  setup->start_thread = [](std::move_only_function<void()>) { return false; };
  auto answer = capture(coffee);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "NotReadableError: screen capture thread could not start");
  EXPECT_TRUE(harness.calls->tracks.empty());
  // The list of captures is read under its mutex. It has to be empty as well as the tracks, so a
  // failed start must undo whatever it had entered in either.
  std::lock_guard lock(harness.calls->captures_mutex);
  EXPECT_TRUE(harness.calls->captures.empty());
}

}  // namespace
}  // namespace ruvovi::calls
