// The audio device's users against the test namespace's own PulseAudio (a null sink, and a
// null source when a test adds one).
#include "calls/audio_device.hpp"

#include <gtest/gtest.h>

#include "calls/media_tracks.hpp"
#include "calls/native_calls.hpp"
#include "support/command_harness.hpp"
#include "support/network_namespace.hpp"
#include "support/pactl.hpp"

namespace ruvovi::calls {
namespace {

// Fixture whose tests share no state: each gets its own NativeCalls and the device state obtained
// for it. Tests start holders through native_audio_start, then compare three things that must
// agree: the user count per direction, the module's running flag and its reference count.
class AudioDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::in_test_network_namespace());
    auto made = get_audio_device_state(calls);
    // ASSERT_TRUE returns from SetUp on failure, so the result is dereferenced only when it holds
    // a state.
    ASSERT_TRUE(made.has_value()) << made.error();
    state = *made;
  }
  rtc::AudioDeviceModule& device() { return state->factory->audio_device(); }
  std::uint64_t users(AudioDirection kind) {
    // The counts are read under the state's own mutex, so the caller must not already hold it.
    std::lock_guard lock(state->mutex);
    return kind == AudioDirection::Playout ? state->playout_users : state->recording_users;
  }

  NativeCalls calls;
  std::shared_ptr<AudioDeviceState> state;
};

TEST_F(AudioDevice, PlayoutRunsWhileAnyHolderLives) {
  auto first = native_audio_start(state, AudioDirection::Playout);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_TRUE(device().playing());
  {
    // The second holder is never stopped by hand. Leaving the scope destroys it, which must give
    // up one use (2 to 1) while the first holder keeps playout running.
    auto second = native_audio_start(state, AudioDirection::Playout);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(users(AudioDirection::Playout), 2u);
    EXPECT_EQ(device().references(), 2u);
  }
  EXPECT_EQ(users(AudioDirection::Playout), 1u);
  EXPECT_TRUE(device().playing());
  first->stop();
  first->stop();  // once only
  // The count is unsigned, so a second stop that subtracted again would wrap to a huge value
  // instead of staying at 0.
  EXPECT_EQ(users(AudioDirection::Playout), 0u);
  EXPECT_FALSE(device().playing());
  EXPECT_EQ(device().references(), 0u);
}

TEST_F(AudioDevice, RecordingWithoutInputDeviceIsNotFound) {
  auto holder = native_audio_start(state, AudioDirection::Recording);
  ASSERT_FALSE(holder.has_value());
  EXPECT_EQ(holder.error(), "NotFoundError: no native audio input devices");
  // A failed start must undo whatever it took: a leftover user or reference would keep the device
  // in use with no holder to release it.
  EXPECT_EQ(users(AudioDirection::Recording), 0u);
  EXPECT_EQ(device().references(), 0u);
}

TEST_F(AudioDevice, RecordingStartsOnceForEveryMicrophone) {
  // The source has to exist before the first start, which otherwise fails with NotFoundError as in
  // the test above.
  ASSERT_TRUE(
      testing::pactl({"load-module", "module-null-source", "source_name=calls_microphone"}));
  {
    auto first = native_audio_start(state, AudioDirection::Recording);
    ASSERT_TRUE(first.has_value()) << first.error();
    auto second = native_audio_start(state, AudioDirection::Recording);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_TRUE(device().recording());
    EXPECT_EQ(users(AudioDirection::Recording), 2u);
    first->stop();
    EXPECT_TRUE(device().recording());
    // This holder is released by the end of the scope, so the zero references checked after it
    // cover both directions.
    auto playout = native_audio_start(state, AudioDirection::Playout);
    ASSERT_TRUE(playout.has_value());
    second->stop();
    EXPECT_FALSE(device().recording());
    EXPECT_TRUE(device().playing());  // the other direction is left alone
  }
  EXPECT_EQ(device().references(), 0u);
  // Leaves the sound server without an input again, which RecordingWithoutInputDeviceIsNotFound
  // needs if it runs later against the same server.
  ASSERT_TRUE(testing::pactl({"unload-module", "module-null-source"}));
}

// A track registered under a taken id gives its holder back; a stopped track releases its own.
TEST(AudioDeviceHolders, TheTrackRegistryStopsTheHoldersItDropsOrDiscards) {
  ASSERT_TRUE(testing::in_test_network_namespace());
  testing::CommandHarness harness;
  auto state = get_audio_device_state(*harness.calls);
  ASSERT_TRUE(state.has_value()) << state.error();
  auto playout_users = [&] {
    std::lock_guard lock((*state)->mutex);
    return (*state)->playout_users;
  };
  // Starts a playout use and moves its holder into the track record, which owns it from then on.
  // The lambda returns nothing because ASSERT_TRUE needs a plain return; a failure leaves the
  // lambda, not the test.
  auto register_holding = [&](const std::string& id) {
    auto holder = native_audio_start(*state, AudioDirection::Playout);
    ASSERT_TRUE(holder.has_value()) << holder.error();
    register_media_track(
        harness.app, *harness.calls,
        {id, rtc::AudioTrack::create(id, std::make_shared<rtc::AudioSource>()),
         std::make_shared<std::atomic<bool>>(false),
         std::make_shared<ConstraintsCell>(MediaConstraints{320, 240, 12}), std::move(*holder)});
  };
  register_holding("mic");
  EXPECT_EQ(playout_users(), 1u);
  // The new holder is started before the old record is replaced, so the count goes 1, 2, 1. Ending
  // at 2 would mean that the dropped record kept its use.
  register_holding("mic");
  EXPECT_EQ(playout_users(), 1u);
  ASSERT_EQ(harness.invoke("native_media_stop", {{"id", "mic"}}), Json(nullptr));
  EXPECT_EQ(playout_users(), 0u);
  EXPECT_EQ((*state)->factory->audio_device().references(), 0u);
}

}  // namespace
}  // namespace ruvovi::calls
