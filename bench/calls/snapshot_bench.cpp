// One track snapshot per frame (I420 -> RGBA -> RGB -> JPEG) beside libjpeg-turbo's own
// TurboJPEG encoder compressing the same RGB image with the same settings (baseline, quality
// 85, 4:2:0), interleaved in one loop. Goal: "ratio" at most 1.25 at each size.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "calls/frame_snapshot.hpp"

namespace ruvovi::calls {
namespace {

using Clock = std::chrono::steady_clock;

// A camera-like picture: gradients with fine texture, so the encoder has real work.
std::shared_ptr<rtc::I420Buffer> textured_frame(int width, int height) {
  std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
  std::uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int grain = int(noise >> 28);
      std::uint8_t* pixel = &rgba[(std::size_t(y) * width + x) * 4];
      pixel[0] = std::uint8_t((x * 255 / width + grain) & 0xff);
      pixel[1] = std::uint8_t((y * 255 / height + ((x / 7 + y / 5) % 2) * 40) & 0xff);
      pixel[2] = std::uint8_t(((x + y) * 128 / (width + height) + grain * 3) & 0xff);
      pixel[3] = 255;
    }
  }
  return rtc::I420Buffer::from_packed(rgba.data(), width * 4, width, height, rtc::PixelOrder::Rgba);
}

std::size_t turbojpeg_encode(tjhandle handle, const std::vector<std::uint8_t>& rgb, int width,
                             int height) {
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompress2(handle, rgb.data(), width, width * 3, height, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                  85, 0) != 0)
    throw std::runtime_error(tjGetErrorStr2(handle));
  tjFree(jpeg);
  return size;
}

void BM_SnapshotBesideLibjpegTurbo(benchmark::State& state) {
  const int width = int(state.range(0));
  const int height = int(state.range(1));
  const auto frame = textured_frame(width, height);
  const std::vector<std::uint8_t> rgb = frame->to_rgb();
  tjhandle handle = tjInitCompress();
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    const auto started = Clock::now();
    auto jpeg = snapshot_jpeg(frame);
    const auto between = Clock::now();
    benchmark::DoNotOptimize(turbojpeg_encode(handle, rgb, width, height));
    const auto ended = Clock::now();
    if (!jpeg) throw std::runtime_error(jpeg.error());
    benchmark::DoNotOptimize(jpeg->data());
    ours += between - started;
    theirs += ended - between;
  }
  tjDestroy(handle);
  const double frames = double(state.iterations());
  state.counters["snapshot_ms"] = std::chrono::duration<double, std::milli>(ours).count() / frames;
  state.counters["libjpeg_turbo_ms"] =
      std::chrono::duration<double, std::milli>(theirs).count() / frames;
  state.counters["ratio"] = double(ours.count()) / double(theirs.count());
}
BENCHMARK(BM_SnapshotBesideLibjpegTurbo)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
}  // namespace ruvovi::calls
