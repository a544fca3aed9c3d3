// With only loopback up no candidate is gathered and the meter's loopback never connects;
// its level is measured where the track enters the sending connection, so it reads anyway.
#include <gtest/gtest.h>

#include "calls/audio_levels.hpp"
#include "support/capture_harness.hpp"
#include "support/eventually.hpp"
#include "support/network_namespace.hpp"
#include "support/tone_input.hpp"

namespace ruvovi::calls {
namespace {

TEST(MicrophoneMeterOnlyLoopback, ReadsTheSinesLevel) {
  ASSERT_TRUE(testing::in_test_network_namespace());
  auto down = testing::leave_only_loopback_up();
  ASSERT_TRUE(down) << down.error();
  testing::ToneInput tone;
  ASSERT_TRUE(tone.loaded()) << tone.loaded().error();
  testing::CaptureHarness harness;
  auto captured = harness.capture(true, false);
  ASSERT_TRUE(captured) << captured.error();
  const std::string microphone = (*captured)[0]["id"];
  const float expected = audio_level_from_raw(0.5);
  Result<Json> answer;
  EXPECT_TRUE(testing::eventually(
      [&] {
        answer = harness.invoke("native_media_audio_level", {{"id", microphone}});
        return answer && answer->is_number() && std::abs(answer->get<float>() - expected) <= 1.0f;
      },
      std::chrono::seconds(30)))
      << (answer ? answer->dump() : answer.error());
}

}  // namespace
}  // namespace ruvovi::calls
