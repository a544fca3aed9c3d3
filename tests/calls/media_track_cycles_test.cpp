// Many video tracks registered, fed, muted and ended in one process, each way a track ends,
// while a capture-like thread keeps pushing frames: every snapshot task and watcher finishes,
// and what the process holds is back where it was.
#include <gtest/gtest.h>

#include <thread>

#include "engine/support/proc_files.hpp"
#include "support/eventually.hpp"
#include "support/synthetic_track.hpp"

namespace ruvovi::calls {
namespace {

using testing::CommandHarness;
using testing::eventually;
using testing::read_process_usage;

// One cycle registers a track, feeds it until a snapshot exists, pushes from a second thread,
// changes the enabled state and ends the track while pushing goes on. The test compares process
// usage after a few warm-up cycles with usage after 150 more. The margins allow for noise but not
// for a leak: one kept 1280 x 720 I420 frame per cycle would add about 198 MiB, against 16
// allowed.
constexpr int kCycles = 150;
constexpr std::size_t kDescriptorMargin = 2;
constexpr std::size_t kThreadMargin = 1;
constexpr std::uint64_t kResidentMarginKib = 16 * 1024;

enum class End { Stop, Flag, Reset };

void cycle(CommandHarness& harness, int index) {
  const std::string id = "cycle-" + std::to_string(index % 7);
  auto track = testing::register_synthetic_video(harness, id);
  auto frame = testing::solid_frame(1280 + index % 3, 720 - index % 5, {90, 200, 30});
  ASSERT_TRUE(testing::feed_until(harness, track, frame, [](const auto&) { return true; }));
  // The thread owns the source and the frame but not the track, so it can push past the track's
  // end without keeping the weak pointers below alive.
  std::jthread capture([source = track.source, frame](std::stop_token stop) {
    while (!stop.stop_requested()) source->push({frame, 0});
  });
  ASSERT_TRUE(harness.invoke("native_media_enabled", {{"id", id}, {"enabled", index % 2 == 0}}));
  // The end depends on index % 3 and the enabled state on index % 2, so six cycles in a row cover
  // every pairing.
  switch (End(index % 3)) {
    case End::Stop:
      ASSERT_TRUE(harness.invoke("native_media_stop", {{"id", id}}));
      break;
    case End::Flag:
      *track.flag.lock() = true;
      break;
    case End::Reset:
      ASSERT_TRUE(harness.invoke("native_calls_reset", {}));
      break;
  }
  ASSERT_TRUE(eventually([&] { return track.flag.expired() && track.track.expired(); }))
      << "cycle " << index;
  capture.request_stop();
}

TEST(MediaTrackCycles, EveryTaskEndsAndNothingIsKept) {
  CommandHarness harness;
  // Three cycles use each way of ending once, so what is set up on first use is already in the
  // baseline.
  for (int i = 0; i < 3; ++i) cycle(harness, i);
  const auto before = read_process_usage();
  for (int i = 0; i < kCycles; ++i) {
    cycle(harness, i);
    // A failed ASSERT inside cycle() returns only from cycle(), so the loop has to stop itself.
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_TRUE(harness.calls->tracks.empty());
  const auto after = read_process_usage();
  EXPECT_LE(after.descriptors, before.descriptors + kDescriptorMargin) << describe(after);
  EXPECT_LE(after.threads, before.threads + kThreadMargin) << describe(after);
  EXPECT_LE(after.resident_kib, before.resident_kib + kResidentMarginKib) << describe(after);
}

}  // namespace
}  // namespace ruvovi::calls
