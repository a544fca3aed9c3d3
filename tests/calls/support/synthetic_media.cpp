#include "support/synthetic_media.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace ruvovi::testing {
namespace {

using Clock = std::chrono::steady_clock;

void register_track(CommandHarness& harness, const std::string& id,
                    std::shared_ptr<rtc::MediaTrack> track) {
  calls::register_media_track(
      harness.app, *harness.calls,
      {id, std::move(track), std::make_shared<std::atomic<bool>>(false),
       std::make_shared<calls::ConstraintsCell>(calls::MediaConstraints{}), std::nullopt});
}

// Runs `step` every `period` until stopped.
template <class Step>
std::jthread paced(Clock::duration period, Step step) {
  return std::jthread([period, step](std::stop_token stop) mutable {
    auto next = Clock::now();
    for (std::int64_t n = 0; !stop.stop_requested(); ++n) {
      step(n);
      next += period;
      std::this_thread::sleep_until(next);
    }
  });
}

}  // namespace

std::shared_ptr<rtc::I420Buffer> test_pattern(int width, int height, int frame_number) {
  auto frame = rtc::I420Buffer::create(width, height);
  const int cw = frame->chroma_width();
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const Yuv& c = col < width / 2 ? kPatternLeft : kPatternRight;
      frame->y()[row * width + col] = static_cast<std::uint8_t>(c.y);
    }
  }
  for (int row = 0; row < frame->chroma_height(); ++row) {
    for (int col = 0; col < cw; ++col) {
      const Yuv& c = col < cw / 2 ? kPatternLeft : kPatternRight;
      frame->u()[row * cw + col] = static_cast<std::uint8_t>(c.u);
      frame->v()[row * cw + col] = static_cast<std::uint8_t>(c.v);
    }
  }
  const int block = width / 8;
  const int left = (frame_number * 8) % (width - block);
  for (int row = 0; row < height / 8; ++row) {
    std::memset(frame->y() + row * width + left, 235, static_cast<std::size_t>(block));
  }
  return frame;
}

std::unique_ptr<SyntheticFeed> SyntheticFeed::pattern(CommandHarness& harness,
                                                      const std::string& id, int width, int height,
                                                      int fps) {
  // One lap of the moving block, made once.
  std::vector<std::shared_ptr<const rtc::I420Buffer>> lap;
  for (int n = 0; n < (width - width / 8) / 8; ++n) lap.push_back(test_pattern(width, height, n));
  return looped(harness, id, width, height, fps, std::move(lap));
}

std::unique_ptr<SyntheticFeed> SyntheticFeed::noise(CommandHarness& harness, const std::string& id,
                                                    int width, int height, int fps) {
  std::mt19937 random(7);
  std::vector<std::shared_ptr<const rtc::I420Buffer>> lap;
  for (int n = 0; n < 2 * fps; ++n) {
    auto frame = rtc::I420Buffer::create(width, height);
    // The three planes lie one after the other.
    const std::size_t size =
        static_cast<std::size_t>(width) * height +
        2 * static_cast<std::size_t>(frame->chroma_width()) * frame->chroma_height();
    for (std::size_t i = 0; i < size; ++i) frame->y()[i] = static_cast<std::uint8_t>(random());
    lap.push_back(std::move(frame));
  }
  return looped(harness, id, width, height, fps, std::move(lap));
}

std::unique_ptr<SyntheticFeed> SyntheticFeed::looped(
    CommandHarness& harness, const std::string& id, int width, int height, int fps,
    std::vector<std::shared_ptr<const rtc::I420Buffer>> lap) {
  auto source = std::make_shared<rtc::VideoSource>(false, width, height);
  register_track(harness, id, rtc::VideoTrack::create(id, source));
  const auto start = Clock::now();
  return std::unique_ptr<SyntheticFeed>(
      new SyntheticFeed(paced(std::chrono::microseconds(1'000'000 / fps), [=](std::int64_t n) {
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        source->push({lap[static_cast<std::size_t>(n) % lap.size()], us});
      })));
}

std::unique_ptr<SyntheticFeed> SyntheticFeed::tone(CommandHarness& harness, const std::string& id) {
  auto source = std::make_shared<rtc::AudioSource>();
  register_track(harness, id, rtc::AudioTrack::create(id, source));
  constexpr int kRate = 48000;
  constexpr int kChunk = kRate / 100;
  return std::unique_ptr<SyntheticFeed>(
      new SyntheticFeed(paced(std::chrono::milliseconds(10), [=](std::int64_t n) {
        std::vector<std::int16_t> samples(kChunk);
        for (int i = 0; i < kChunk; ++i) {
          const double t = static_cast<double>(n * kChunk + i) / kRate;
          samples[static_cast<std::size_t>(i)] =
              static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * kTonePitch * t));
        }
        source->push({samples, kRate, 1});
      })));
}

SyntheticFeed::~SyntheticFeed() = default;

}  // namespace ruvovi::testing
