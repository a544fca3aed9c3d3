// The track registry through its commands, with a synthetic video track the test feeds:
// snapshots, muting, the ended event, ids and their ends, and capture sessions.
#include <gtest/gtest.h>

#include "calls/capture_session.hpp"
#include "support/eventually.hpp"
#include "support/synthetic_track.hpp"

namespace ruvovi::calls {
namespace {

using testing::CommandHarness;
using testing::eventually;
using testing::feed_until;
using testing::media_frame;
using testing::near;
using testing::register_synthetic_video;
using testing::Rgb;
using testing::solid_frame;
using testing::SyntheticTrack;

// A synthetic track gives the test its source and weak pointers to the track and its ended flag,
// while the registry holds the record. Commands go through the harness as JSON, frames go in
// through the source, and an expired weak pointer proves that the registry has let go. Watchers
// and snapshots run apart from the test's thread, so their results are waited for. Registry maps
// and the event list are read under their own mutexes.
constexpr Rgb kOrange{240, 140, 20};

class MediaTracks : public ::testing::Test {
 protected:
  // The payload is compared in its JSON text form, so the id cam has to match with its quotes. The
  // lock is needed because events can be added while the test is counting.
  std::size_t ended_events(const std::string& id) {
    std::lock_guard lock(harness.shell.mutex);
    return std::ranges::count_if(harness.shell.events, [&](const testing::EmittedEvent& e) {
      return e.target == "*" && e.event == "native-media-ended" &&
             e.payload_json == Json(id).dump();
    });
  }
  // The record and its watcher are gone once nothing holds the flag.
  bool watcher_done(const SyntheticTrack& track) {
    return eventually([&] { return track.flag.expired(); });
  }
  // The flag is held weakly, so this may be called only while the record is still registered.
  void set_flag(const SyntheticTrack& track) { *track.flag.lock() = true; }
  Result<Json> invoke(const std::string& name, Json args) {
    return harness.invoke(name, std::move(args));
  }

  CommandHarness harness;
};

bool is_black(const testing::DecodedJpeg& jpeg) { return near(jpeg.centre(), {0, 0, 0}, 6); }

TEST_F(MediaTracks, SnapshotsFollowTheFramesAndTheEnabledState) {
  SyntheticTrack track = register_synthetic_video(harness, "cam");
  EXPECT_EQ(media_track_info_json(track.info).dump(),
            R"({"id":"cam","kind":"video","width":null,"height":null})");
  // Before the first frame the command answers with empty bytes, not with an error.
  EXPECT_TRUE(media_frame(harness, "cam").empty());

  // Both sides are even and within the limits, so the snapshot must have exactly the frame's size.
  auto orange = solid_frame(322, 242, kOrange);
  auto first = feed_until(harness, track, orange, [](const auto&) { return true; });
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 322);
  EXPECT_EQ(first->height, 242);
  EXPECT_TRUE(near(first->centre(), kOrange)) << first->centre().r;

  ASSERT_EQ(invoke("native_media_enabled", {{"id", "cam"}, {"enabled", false}}), Json(nullptr));
  // Frames are fed until the picture turns black, since the first snapshot read after muting may
  // still be one made before it.
  EXPECT_TRUE(feed_until(harness, track, orange, is_black));
  ASSERT_EQ(invoke("native_media_enabled", {{"id", "cam"}, {"enabled", true}}), Json(nullptr));
  ASSERT_EQ(invoke("native_media_enabled", {{"id", "cam"}, {"enabled", true}}), Json(nullptr));
  EXPECT_TRUE(feed_until(harness, track, orange,
                         [](const auto& jpeg) { return near(jpeg.centre(), kOrange); }));
}

TEST_F(MediaTracks, ASetFlagEndsTheTrackWithExactlyOneEvent) {
  SyntheticTrack track = register_synthetic_video(harness, "screen");
  set_flag(track);
  // Waiting for the watcher first makes the count final: an event sent late or twice would
  // otherwise be missed.
  ASSERT_TRUE(watcher_done(track));
  EXPECT_EQ(ended_events("screen"), 1u);
  for (const char* command :
       {"native_media_enabled", "native_media_frame", "native_media_constraints"}) {
    // One argument object serves all three commands, each of which must accept the members it does
    // not use.
    auto answer = invoke(command, {{"id", "screen"}, {"enabled", true}, {"constraints", {}}});
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error(), "media-track-ended") << command;
  }
  // Stopping is the one command that still succeeds on an ended track, so a caller need not know
  // who ended it first.
  EXPECT_EQ(invoke("native_media_stop", {{"id", "screen"}}), Json(nullptr));
  EXPECT_TRUE(eventually([&] { return track.track.expired(); }));
}

// An event tells of an end the caller did not ask for. Stop, reset and replacement are asked for
// here, so each must finish its watcher and free its track without one.
TEST_F(MediaTracks, TracksEndedFromHereGiveNoEvent) {
  enum class End { Stop, Reset, Replaced };
  for (End end : {End::Stop, End::Reset, End::Replaced}) {
    SyntheticTrack track = register_synthetic_video(harness, "quiet");
    std::optional<SyntheticTrack> replacement;
    if (end == End::Stop) {
      ASSERT_EQ(invoke("native_media_stop", {{"id", "quiet"}}), Json(nullptr));
    } else if (end == End::Reset) {
      ASSERT_EQ(invoke("native_calls_reset", {}), Json(nullptr));
    } else {
      // The record leaves, a newer one takes its id, and then the old one ends.
      std::unique_ptr<LocalMediaTrack> taken;
      {
        std::lock_guard lock(harness.calls->tracks_mutex);
        // The record is only moved out under the lock and is dropped later, after the lock is
        // released. Taking it out first also frees the id, since registering an id still in the
        // map would keep the old record.
        taken = std::move(harness.calls->tracks.extract("quiet").mapped());
      }
      replacement = register_synthetic_video(harness, "quiet");
      drop_media_track_record(std::move(taken));
    }
    ASSERT_TRUE(watcher_done(track));
    EXPECT_TRUE(eventually([&] { return track.track.expired(); }));
    EXPECT_EQ(ended_events("quiet"), 0u);
    if (replacement) {
      // The old record's end must not touch the newer one with the same id: its flag stays down
      // and its frame command still answers.
      EXPECT_FALSE(*replacement->flag.lock());
      EXPECT_NO_THROW(media_frame(harness, "quiet"));
    }
    // Empties the registry, because the next round registers the same id again.
    ASSERT_EQ(invoke("native_calls_reset", {}), Json(nullptr));
  }
}

TEST_F(MediaTracks, AnExistingIdKeepsItsRecord) {
  SyntheticTrack first = register_synthetic_video(harness, "twice");
  auto audio = rtc::AudioTrack::create("twice", std::make_shared<rtc::AudioSource>());
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // The answer describes the video track already registered, not the audio track offered here.
  MediaTrackInfo info = register_media_track(
      harness.app, *harness.calls,
      {"twice", audio, flag, std::make_shared<ConstraintsCell>(MediaConstraints{2, 2, 2}),
       std::nullopt});
  EXPECT_EQ(media_track_info_json(info).dump(),
            R"({"id":"twice","kind":"video","width":null,"height":null})");
  // Only the test still holds the refused audio track, so the registry has kept no reference to
  // it.
  EXPECT_EQ(audio.use_count(), 1);
  EXPECT_TRUE(
      feed_until(harness, first, solid_frame(8, 8, kOrange), [](const auto&) { return true; }));
}

// An id that was never registered gets the same answers as one that has ended, so callers have a
// single case to handle.
TEST_F(MediaTracks, UnknownIds) {
  for (const char* command :
       {"native_media_enabled", "native_media_frame", "native_media_constraints"}) {
    auto answer = invoke(command, {{"id", "nobody"}, {"enabled", false}, {"constraints", nullptr}});
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error(), "media-track-ended");
  }
  EXPECT_EQ(invoke("native_media_stop", {{"id", "nobody"}}), Json(nullptr));
}

TEST_F(MediaTracks, ConstraintsCommandChangesTheCell) {
  SyntheticTrack track = register_synthetic_video(harness, "sized");
  // The max of 1280 wins over the ideal of 640, and the members not named keep their values of 480
  // and 15.
  ASSERT_EQ(
      invoke("native_media_constraints",
             {{"id", "sized"}, {"constraints", {{"width", {{"ideal", 640}, {"max", 1280}}}}}}),
      Json(nullptr));
  // A string is no constraints object, yet the command succeeds and leaves the cell as it was.
  ASSERT_EQ(invoke("native_media_constraints", {{"id", "sized"}, {"constraints", "wide"}}),
            Json(nullptr));
  // The cell is reached through a record the map owns, so the lock is held for as long as the
  // reference is used.
  std::lock_guard lock(harness.calls->tracks_mutex);
  const ConstraintsCell& cell = *harness.calls->tracks.at("sized")->constraints;
  EXPECT_EQ(cell.value, (MediaConstraints{1280, 480, 15}));
}

// Frames at 60 a second give at most one snapshot in 66 ms of real time.
TEST_F(MediaTracks, SnapshotsAreCappedInRealTime) {
  SyntheticTrack track = register_synthetic_video(harness, "fast");
  std::set<Bytes> snapshots;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 60; ++i) {
    // Each frame is three grey levels brighter than the last, from 20 up to 197, so that different
    // snapshots differ in their bytes and the set can count them.
    const int grey = 20 + 3 * i;
    track.source->push({solid_frame(64, 48, {grey, grey, grey}), i});
    // Deadlines are counted from the start, not from the previous frame, so delays do not add up
    // over the 60 frames.
    const auto until = started + std::chrono::microseconds(16'667 * (i + 1));
    while (std::chrono::steady_clock::now() < until) snapshots.insert(media_frame(harness, "fast"));
  }
  ASSERT_TRUE(eventually([&] { return !media_frame(harness, "fast").empty(); }));
  snapshots.insert(media_frame(harness, "fast"));
  const auto elapsed = std::chrono::steady_clock::now() - started;
  snapshots.erase(Bytes{});
  // One second holds 15 whole spans of 66 ms, and the first frame is taken at once, so at most 16
  // snapshots are allowed. Measuring the real time keeps the bound right on a slow machine.
  EXPECT_LE(snapshots.size(), std::size_t(elapsed / std::chrono::milliseconds(66)) + 1);
  EXPECT_GE(snapshots.size(), 1u);
}

TEST_F(MediaTracks, CaptureSessionsAbortWhenDroppedOrReset) {
  NativeCalls& calls = *harness.calls;
  auto entries = [&] {
    std::lock_guard lock(calls.captures_mutex);
    return calls.captures.size();
  };
  EndedFlag dropped_flag;
  {
    CaptureSession dropped = register_capture_session(calls);
    dropped_flag = dropped.stop_flag();
    // 36 characters with a 4 at index 14 is the text form of a version 4 UUID.
    EXPECT_EQ(dropped.id().size(), 36u);
    EXPECT_EQ(dropped.id()[14], '4');
    EXPECT_EQ(entries(), 1u);
    EXPECT_TRUE(check_capture_not_aborted(dropped));
  }
  // The flag is shared and outlives the session, so capture code still holding it learns that the
  // session was dropped.
  EXPECT_TRUE(*dropped_flag);
  EXPECT_EQ(entries(), 0u);

  CaptureSession camera = register_capture_session(calls);
  CaptureSession screen = register_capture_session(calls);
  EXPECT_NE(camera.id(), screen.id());
  // A reset raises the flags of sessions that are still held, and their owners find out at the
  // next check or when they finish.
  reset_native_calls(calls);
  EXPECT_TRUE(*camera.stop_flag());
  EXPECT_TRUE(*screen.stop_flag());
  EXPECT_EQ(check_capture_not_aborted(camera).error(), "AbortError");
  auto infos =
      finish_camera_capture(std::move(camera), {MediaTrackInfo{"c", rtc::MediaKind::Video}});
  EXPECT_EQ(infos.error(), "AbortError");
  auto source = std::make_shared<rtc::VideoSource>(true, 1920, 1080);
  auto screen_track = rtc::VideoTrack::create("s", source);
  auto prepared = NewMediaTrack{"s", screen_track, screen.stop_flag(),
                                std::make_shared<ConstraintsCell>(MediaConstraints{1920, 1080, 15}),
                                std::nullopt};
  EXPECT_EQ(finish_screen_capture(harness.app, std::move(screen), std::move(prepared)).error(),
            "AbortError");
  // The failed finish consumed the prepared track and released it, so only the local pointer is
  // left and nothing was registered.
  EXPECT_EQ(screen_track.use_count(), 1);
  EXPECT_TRUE(calls.tracks.empty());
}

TEST_F(MediaTracks, FinishedCaptureSessionsLeaveTheMapAndRegister) {
  NativeCalls& calls = *harness.calls;
  CaptureSession camera = register_capture_session(calls);
  EndedFlag camera_flag = camera.stop_flag();
  auto infos =
      finish_camera_capture(std::move(camera), {MediaTrackInfo{"c", rtc::MediaKind::Video}});
  ASSERT_TRUE(infos);
  EXPECT_EQ(infos->size(), 1u);
  // Finishing consumes the session without raising its flag, unlike dropping it. For a screen this
  // matters most, since the same flag then becomes the registered track's ended flag.
  EXPECT_FALSE(*camera_flag);

  CaptureSession screen = register_capture_session(calls);
  EndedFlag screen_flag = screen.stop_flag();
  auto source = std::make_shared<rtc::VideoSource>(true, 1920, 1080);
  auto info = finish_screen_capture(
      harness.app, std::move(screen),
      {"s", rtc::VideoTrack::create("s", source), screen_flag,
       std::make_shared<ConstraintsCell>(MediaConstraints{1920, 1080, 15}), std::nullopt});
  ASSERT_TRUE(info);
  EXPECT_EQ(info->kind, rtc::MediaKind::Video);
  EXPECT_EQ(calls.captures.size(), 0u);
  EXPECT_FALSE(*screen_flag);
  // The screen track now ends with its capture's flag.
  *screen_flag = true;
  EXPECT_TRUE(eventually([&] { return ended_events("s") == 1; }));
}

TEST_F(MediaTracks, PermissionsAnswerFixedStates) {
  EXPECT_EQ(invoke("media_permission_status", {}), Json::parse("[2,2,4]"));
  struct Case {
    Json args;
    std::optional<int> state;
  };
  // Kinds are matched exactly, so a capital letter or another word is refused just like a missing,
  // null or numeric kind.
  const Case cases[] = {{{{"kind", "screen"}}, 4},
                        {{{"kind", "microphone"}}, 2},
                        {{{"kind", "camera"}}, 2},
                        {{{"kind", "Camera"}}, std::nullopt},
                        {{{"kind", "display"}}, std::nullopt},
                        {Json::object(), std::nullopt},
                        {{{"kind", nullptr}}, std::nullopt},
                        {{{"kind", 2}}, std::nullopt}};
  for (const Case& c : cases) {
    auto answer = invoke("request_media_permission", c.args);
    if (c.state) {
      EXPECT_EQ(answer, Json(*c.state)) << c.args;
    } else {
      ASSERT_FALSE(answer) << c.args;
      EXPECT_TRUE(answer.error().starts_with(
          "invalid args `kind` for command `request_media_permission`: "))
          << answer.error();
    }
  }
  // Asking for a permission changes nothing in the reported states.
  EXPECT_EQ(invoke("media_permission_status", {}), Json::parse("[2,2,4]"));
}

}  // namespace
}  // namespace ruvovi::calls
