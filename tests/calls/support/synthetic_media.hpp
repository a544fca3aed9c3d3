#pragma once
// Synthetic media registered through the track registry: a moving test pattern (red left half,
// blue right half, a white block running along the top) and a 440 Hz tone, each fed by a thread
// of its own at its real rate.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "calls/media_tracks.hpp"
#include "support/command_harness.hpp"

namespace ruvovi::testing {

struct Yuv {
  int y, u, v;
};
inline constexpr Yuv kPatternLeft{81, 90, 240};
inline constexpr Yuv kPatternRight{41, 240, 110};
inline constexpr int kTonePitch = 440;

std::shared_ptr<rtc::I420Buffer> test_pattern(int width, int height, int frame_number);

// Registers the track under `id` and feeds it until destroyed.
class SyntheticFeed {
 public:
  static std::unique_ptr<SyntheticFeed> pattern(CommandHarness& harness, const std::string& id,
                                                int width = 320, int height = 240, int fps = 15);
  // Fresh random pixels every frame: far more than any small cap can carry.
  static std::unique_ptr<SyntheticFeed> noise(CommandHarness& harness, const std::string& id,
                                              int width = 320, int height = 240, int fps = 15);
  static std::unique_ptr<SyntheticFeed> tone(CommandHarness& harness, const std::string& id);
  ~SyntheticFeed();

 private:
  static std::unique_ptr<SyntheticFeed> looped(
      CommandHarness& harness, const std::string& id, int width, int height, int fps,
      std::vector<std::shared_ptr<const rtc::I420Buffer>> lap);
  explicit SyntheticFeed(std::jthread feeder) : feeder_(std::move(feeder)) {}
  std::jthread feeder_;
};

}  // namespace ruvovi::testing
