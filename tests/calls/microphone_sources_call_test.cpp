// The microphone sent to the wrtc peer from every kind of source a sound server gives: a source
// of its own that hands out seconds of samples at once, and remapped monitors in float32 and
// 16-bit, mono and stereo, at 44.1 and 48 kHz. Each is heard at the tone's pitch over a window
// of several seconds, not only at first.
#include <gtest/gtest.h>

#include "support/capture_harness.hpp"
#include "support/network_namespace.hpp"
#include "support/peer_reports.hpp"
#include "support/slot_call.hpp"
#include "support/tone_input.hpp"

namespace ruvovi::calls {
namespace {

using testing::ToneInput;
using testing::ToneSource;

class MicrophoneSources : public ::testing::TestWithParam<ToneSource> {};

TEST_P(MicrophoneSources, TheToneIsHeardThroughout) {
  ASSERT_TRUE(testing::in_test_network_namespace());
  ToneInput tone(GetParam());
  ASSERT_TRUE(tone.loaded()) << tone.loaded().error();
  testing::CaptureHarness harness;
  testing::TestPeer peer;
  auto captured = harness.capture(true, false);
  ASSERT_TRUE(captured) << captured.error();
  const std::string microphone = (*captured)[0]["id"];
  testing::SlotCall call(harness, peer, "microphone");
  ASSERT_TRUE(call.slots({{{"slot", "mic"}, {"kind", "audio"}, {"trackId", microphone}}}));
  ASSERT_TRUE(call.negotiate());

  auto heard = testing::heard_throughout(
      peer, [&](const Json& t) { return t["id"] == microphone; }, ToneInput::kHertz);
  EXPECT_TRUE(heard) << heard.error();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MicrophoneSources,
    ::testing::Values(ToneSource{"SineSourceFloat32Mono44k", true, "", 44100, 1},
                      ToneSource{"SineSourceFloat32Mono48k", true, "", 48000, 1},
                      testing::kRemappedMonitor,
                      ToneSource{"MonitorFloat32Mono48k", false, "float32le", 48000, 1},
                      ToneSource{"MonitorS16Mono44k", false, "s16le", 44100, 1},
                      ToneSource{"MonitorFloat32Stereo48k", false, "float32le", 48000, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ruvovi::calls
