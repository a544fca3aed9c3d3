// A captured microphone's own meter inside the test namespace, fed by its PulseAudio: a sine
// at half of full scale as the default input.
#include <gtest/gtest.h>

#include "calls/audio_levels.hpp"
#include "engine/support/proc_files.hpp"
#include "support/capture_harness.hpp"
#include "support/eventually.hpp"
#include "support/network_namespace.hpp"
#include "support/pactl.hpp"
#include "support/tone_input.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

const float kSineLevel = audio_level_from_raw(0.5);

class MicrophoneMeterLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::in_test_network_namespace());
    ASSERT_TRUE(tone.loaded()) << tone.loaded().error();
  }

  std::string capture_microphone() {
    auto captured = harness.capture(true, false);
    EXPECT_TRUE(captured) << captured.error();
    return captured ? (*captured)[0]["id"].get<std::string>() : "";
  }

  // The answer as its JSON text or its error.
  std::string level_text(const std::string& id) {
    auto answer = harness.invoke("native_media_audio_level", {{"id", id}});
    return answer ? answer->dump() : answer.error();
  }

  // Waits until the meter reads `expected` give or take 1.
  bool reads(const std::string& id, float expected) {
    return eventually([&] {
      auto answer = harness.invoke("native_media_audio_level", {{"id", id}});
      last_seen = answer ? answer->dump() : answer.error();
      return answer && answer->is_number() && std::abs(answer->get<float>() - expected) <= 1.0f;
    });
  }

  testing::ToneInput tone;
  testing::CaptureHarness harness;
  std::string last_seen;
};

TEST_F(MicrophoneMeterLive, TheFirstAnswerIsZeroThenTheSinesLevel) {
  const std::string microphone = capture_microphone();
  EXPECT_EQ(level_text(microphone), "0.0");
  EXPECT_TRUE(reads(microphone, kSineLevel)) << last_seen;
}

TEST_F(MicrophoneMeterLive, SilenceReadsZeroWhileTheMeterKeepsRunning) {
  const std::string microphone = capture_microphone();
  ASSERT_TRUE(reads(microphone, kSineLevel)) << last_seen;
  ASSERT_TRUE(testing::pactl({"set-source-mute", "calls_tone", "1"}));
  EXPECT_TRUE(reads(microphone, 0.0f)) << last_seen;
  ASSERT_TRUE(testing::pactl({"set-source-mute", "calls_tone", "0"}));
  EXPECT_TRUE(reads(microphone, kSineLevel)) << last_seen;
}

// The one run in real time. PulseAudio moves a recording whose source goes to the null sink's
// monitor, which is suspended first, so that no audio comes any more.
TEST_F(MicrophoneMeterLive, ASourceRemovedMidRunFailsTheMeterAfterFiveSeconds) {
  const std::string microphone = capture_microphone();
  ASSERT_TRUE(reads(microphone, kSineLevel)) << last_seen;
  // Audio comes until the sink is suspended, so the five seconds count from no earlier than this.
  const auto removed = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing::pactl({"suspend-sink", "calls_null", "1"}));
  ASSERT_TRUE(testing::pactl({"unload-module", "module-remap-source"}));
  EXPECT_TRUE(eventually([&] { return level_text(microphone) == "microphone-meter-failed"; }, 60s))
      << level_text(microphone);
  EXPECT_GT(std::chrono::steady_clock::now() - removed, 5s);
  EXPECT_EQ(level_text(microphone), "microphone-meter-failed");
  EXPECT_TRUE(testing::pactl({"suspend-sink", "calls_null", "0"}));
}

TEST_F(MicrophoneMeterLive, OnlyACapturedMicrophoneHasAMeter) {
  harness.install(testing::two_size_camera());
  auto camera = harness.capture(false, true);
  ASSERT_TRUE(camera) << camera.error();
  EXPECT_EQ(level_text((*camera)[0]["id"]), "not-a-microphone-track");
  EXPECT_EQ(level_text("no-such-track"), "media-track-ended");
  const std::string microphone = capture_microphone();
  ASSERT_TRUE(harness.invoke("native_media_stop", {{"id", microphone}}));
  EXPECT_EQ(level_text(microphone), "media-track-ended");
}

// Each cycle captures a microphone, lets its meter read the sine, and stops the track, which
// ends the meter and its two connections.
TEST_F(MicrophoneMeterLive, ManyMetersStartedAndStoppedLeaveNothingBehind) {
  auto cycle = [&] {
    const std::string microphone = capture_microphone();
    ASSERT_TRUE(reads(microphone, kSineLevel)) << last_seen;
    ASSERT_TRUE(harness.invoke("native_media_stop", {{"id", microphone}}));
  };
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(cycle());
  const auto settled = [] {
    // Between cycles nothing is meant to be ending; wait until two readings agree.
    testing::ProcessUsage before = testing::read_process_usage();
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(300ms);
      testing::ProcessUsage now = testing::read_process_usage();
      if (now.descriptors == before.descriptors && now.threads == before.threads) return now;
      before = now;
    }
    return before;
  };
  const testing::ProcessUsage start = settled();
  for (int i = 0; i < 40; ++i) ASSERT_NO_FATAL_FAILURE(cycle());
  testing::ProcessUsage now;
  EXPECT_TRUE(eventually(
      [&] {
        now = testing::read_process_usage();
        return now.descriptors <= start.descriptors + 4 && now.threads <= start.threads + 2;
      },
      30s))
      << "started with " << describe(start) << ", ended with " << describe(now);
  EXPECT_EQ(harness.registered_tracks(), 0u);
}

}  // namespace
}  // namespace ruvovi::calls
