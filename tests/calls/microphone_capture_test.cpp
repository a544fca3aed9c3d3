// Microphone captures against the test namespace's own PulseAudio with a sine input: every
// track gets the one recording's 10 ms frames at the source's frequency; the recording runs
// while any track lives; and no microphone track outlives a capture whose camera fails.
#include <gtest/gtest.h>

#include "calls/media_tracks.hpp"
#include "support/capture_harness.hpp"
#include "support/eventually.hpp"
#include "support/network_namespace.hpp"
#include "support/tone_input.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// The harness runs real captures through the commands, and a Recorder attached to a track collects
// what it hands on. All microphone tracks share one device recording, so the tests watch two
// things together: the number of recording users, which follows the registered tracks, and whether
// the device is recording. A tone input is loaded only by tests that need one, which leaves the
// case without any input to the others. Failed captures are checked by counting what they leave
// behind.
constexpr std::size_t kSecond = 48000;

// Keeps what a track hands on, and whether every frame was 10 ms of 48 kHz mono.
class Recorder : public rtc::FrameSink<rtc::AudioFrame> {
 public:
  // Frames arrive while the test is reading, so every access takes the mutex. One frame of the
  // wrong shape turns shaped_ false for good.
  void on_frame(const rtc::AudioFrame& frame) override {
    std::lock_guard lock(mutex_);
    shaped_ =
        shaped_ && frame.samples.size() == 480 && frame.sample_rate == 48000 && frame.channels == 1;
    samples_.insert(samples_.end(), frame.samples.begin(), frame.samples.end());
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return samples_.size();
  }
  bool shaped() {
    std::lock_guard lock(mutex_);
    return shaped_;
  }
  // Upward zero crossings in the last second.
  int frequency() {
    std::lock_guard lock(mutex_);
    int crossings = 0;
    // Each period of a sine crosses zero upward once, so the count over one second is the
    // frequency in hertz. At least kSecond samples must have been collected, because the start
    // index is an unsigned subtraction; callers wait for more than that.
    for (std::size_t i = samples_.size() - kSecond; i + 1 < samples_.size(); ++i)
      crossings += samples_[i] < 0 && samples_[i + 1] >= 0;
    return crossings;
  }

 private:
  std::mutex mutex_;
  std::vector<std::int16_t> samples_;
  bool shaped_ = true;
};

class MicrophoneCapture : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no capture starts outside the test
  // namespace.
  void SetUp() override { ASSERT_TRUE(testing::in_test_network_namespace()); }
  void load_tone() {
    tone_.emplace();
    ASSERT_TRUE(tone_->loaded()) << tone_->loaded().error();
  }
  std::string captured_microphone() {
    auto answer = harness.capture(true, false);
    if (!answer) {
      ADD_FAILURE() << answer.error();
      return {};
    }
    EXPECT_EQ(answer->size(), 1u);
    EXPECT_EQ((*answer)[0]["kind"], "audio");
    return (*answer)[0]["id"].get<std::string>();
  }
  // The id must be registered, as at() throws otherwise, and the cast gives null for a track that
  // is not audio. The returned pointer keeps the track alive after it has been stopped.
  std::shared_ptr<rtc::AudioTrack> track_of(const std::string& id) {
    std::lock_guard lock(harness.calls->tracks_mutex);
    return std::dynamic_pointer_cast<rtc::AudioTrack>(harness.calls->tracks.at(id)->track);
  }
  rtc::AudioDeviceModule& device() {
    return get_audio_device_state(*harness.calls).value()->factory->audio_device();
  }

  std::optional<testing::ToneInput> tone_;  // outlives the harness's recordings
  testing::CaptureHarness harness;
};

TEST_F(MicrophoneCapture, TwoTracksShareOneRecordingAtTheSourcesFrequency) {
  load_tone();
  const std::string first = captured_microphone();
  const std::string second = captured_microphone();
  ASSERT_NE(first, second);
  // Two users are counted on the one recording, so stopping a single track must not stop the
  // device.
  EXPECT_EQ(harness.recording_users(), 2u);
  Recorder heard_first, heard_second;
  auto first_track = track_of(first), second_track = track_of(second);
  first_track->add_sink(&heard_first);
  second_track->add_sink(&heard_second);
  ASSERT_TRUE(
      eventually([&] { return heard_first.size() > kSecond && heard_second.size() > kSecond; }));
  for (Recorder* heard : {&heard_first, &heard_second}) {
    EXPECT_TRUE(heard->shaped());
    EXPECT_NEAR(heard->frequency(), testing::ToneInput::kHertz, 5);
  }

  ASSERT_EQ(harness.invoke("native_media_stop", {{"id", first}}), Json(nullptr));
  EXPECT_EQ(harness.recording_users(), 1u);
  EXPECT_TRUE(device().recording());
  const std::size_t before = heard_second.size();
  // Another tenth of a second, 4800 samples or ten frames, shows that the second track is still
  // being fed after the first has stopped.
  EXPECT_TRUE(eventually([&] { return heard_second.size() > before + kSecond / 10; }));

  ASSERT_EQ(harness.invoke("native_media_stop", {{"id", second}}), Json(nullptr));
  EXPECT_EQ(harness.recording_users(), 0u);
  EXPECT_FALSE(device().recording());
  first_track->remove_sink(&heard_first);
  second_track->remove_sink(&heard_second);
}

// No tone is loaded here, so the capture must fail by itself, and the three counts show that it
// left no user, track or session.
TEST_F(MicrophoneCapture, WithOnlyAnOutputThereIsNoInput) {
  auto answer = harness.capture(true, false);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "NotFoundError: no native audio input devices");
  EXPECT_EQ(harness.recording_users(), 0u);
  EXPECT_EQ(harness.registered_tracks(), 0u);
  EXPECT_EQ(harness.open_sessions(), 0u);
}

// The camera part fails or is aborted after the microphone part registered its track.
TEST_F(MicrophoneCapture, NoMicrophoneTrackOutlivesAFailedCamera) {
  load_tone();
  testing::CameraScript refusing = testing::two_size_camera();
  // Only the opening step fails, so the camera is found and the capture gets past the microphone
  // part before it is refused.
  refusing.failing_step = testing::CameraStep::Open;
  auto camera = harness.install(refusing);
  auto refused = harness.capture(true, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "NotReadableError: test camera refused");
  EXPECT_EQ(harness.registered_tracks(), 0u);
  EXPECT_EQ(harness.recording_users(), 0u);
  EXPECT_FALSE(device().recording());

  camera = harness.install(testing::two_size_camera());
  // The callback expects one recording user, which proves the microphone was already running while
  // the camera was opening. The zero counts afterwards therefore show a real undo.
  auto aborted = harness.capture_reset_while_opening(
      *camera, true, [&] { EXPECT_EQ(harness.recording_users(), 1u); });
  ASSERT_FALSE(aborted);
  EXPECT_EQ(aborted.error(), "AbortError");
  EXPECT_EQ(harness.registered_tracks(), 0u);
  EXPECT_EQ(harness.recording_users(), 0u);
  // The camera may be released a little after the answer has arrived, so this is polled instead of
  // checked once.
  EXPECT_TRUE(eventually([&] { return camera->cameras_alive() == 0; }));
  EXPECT_EQ(device().references(), 0u);
}

}  // namespace
}  // namespace ruvovi::calls
