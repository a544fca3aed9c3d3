// A captured microphone's own meter inside the test namespace, fed by its PulseAudio: a sine
// at half of full scale as the default input.
#include <gtest/gtest.h>

#include <thread>

#include "calls/audio_levels.hpp"
#include "support/capture_harness.hpp"
#include "support/eventually.hpp"
#include "support/network_namespace.hpp"
#include "support/pactl.hpp"
#include "support/tone_input.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;

class MicrophoneMeterLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::in_test_network_namespace());
    ASSERT_TRUE(tone.loaded()) << tone.loaded().error();
    auto captured = harness.capture(true, false);
    ASSERT_TRUE(captured) << captured.error();
    microphone = (*captured)[0]["id"];
  }

  Result<Json> level() { return harness.invoke("native_media_audio_level", {{"id", microphone}}); }

  // Waits until the meter reads `expected` (within 1), or fails.
  bool reads(float expected, float* seen) {
    return testing::eventually([&] {
      auto answer = level();
      *seen = answer && answer->is_number() ? answer->get<float>() : -1000;
      return std::abs(*seen - expected) <= 1.0f;
    });
  }

  testing::ToneInput tone;
  testing::CaptureHarness harness;
  std::string microphone;
};

TEST_F(MicrophoneMeterLive, FirstAnswerIsZeroThenTheSinesLevel) {
  auto first = level();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->dump(), "0.0");
  const auto asked = std::chrono::steady_clock::now();
  float seen = 0;
  EXPECT_TRUE(reads(audio_level_from_raw(0.5), &seen)) << seen;
  std::printf("level after %lld ms\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()));
}

}  // namespace
}  // namespace ruvovi::calls
