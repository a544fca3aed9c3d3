// One 1280 x 720 Motion-JPEG camera frame through the capture thread's work (decode to RGB,
// expand to RGBA, convert to I420, reduce to 320 x 180 and deliver) beside libjpeg-turbo's
// TurboJPEG decoding the same frame to RGB alone, interleaved in one loop. Goal: "ratio" at
// most 1.5.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <stdexcept>

#include "calls/camera_frame_decoding.hpp"
#include "calls/frame_delivery.hpp"
#include "calls/jpeg_encoder.hpp"
#include "calls/rtc/packed_pixels.hpp"

namespace ruvovi::calls {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A camera-like picture: gradients with fine texture, so the decoder has real work.
Bytes textured_jpeg() {
  auto jpeg = encode_rgb_jpeg(kWidth, kHeight, [](int first, int rows, std::uint8_t* rgb) {
    std::uint32_t noise = 12345 + std::uint32_t(first);
    for (int y = first; y < first + rows; ++y) {
      for (int x = 0; x < kWidth; ++x, rgb += 3) {
        noise = noise * 1664525u + 1013904223u;
        const int grain = int(noise >> 28);
        rgb[0] = std::uint8_t((x * 255 / kWidth + grain) & 0xff);
        rgb[1] = std::uint8_t((y * 255 / kHeight + ((x / 7 + y / 5) % 2) * 40) & 0xff);
        rgb[2] = std::uint8_t(((x + y) * 128 / (kWidth + kHeight) + grain * 3) & 0xff);
      }
    }
  });
  if (!jpeg) throw std::runtime_error(jpeg.error());
  return *jpeg;
}

// What the capture thread does with a frame, in the memory it keeps from frame to frame.
void deliver(const CameraFrame& frame, rtc::VideoSource& source, Clock::time_point start,
             RgbImage& image, std::vector<std::uint8_t>& rgba) {
  if (auto decoded = decode_camera_frame(frame, image); !decoded)
    throw std::runtime_error(decoded.error());
  rtc::rgb_to_rgba(image.rgb.data(), kWidth, kHeight, rgba);
  push_scaled_frame(
      source, convert_to_i420(rgba.data(), kWidth * 4, kWidth, kHeight, rtc::PixelOrder::Rgba),
      {320, 180}, start);
}

void turbojpeg_decode(tjhandle handle, const Bytes& jpeg, std::vector<std::uint8_t>& rgb) {
  if (tjDecompress2(handle, jpeg.data(), jpeg.size(), rgb.data(), kWidth, kWidth * 3, kHeight,
                    TJPF_RGB, 0) != 0)
    throw std::runtime_error(tjGetErrorStr2(handle));
}

void BM_CameraFrameBesideLibjpegTurbo(benchmark::State& state) {
  const CameraFrame frame{textured_jpeg(), kWidth, kHeight, FrameFormat::Mjpeg};
  rtc::VideoSource source(false, 320, 180);
  std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
  RgbImage image;
  std::vector<std::uint8_t> rgba;
  tjhandle handle = tjInitDecompress();
  const auto start = Clock::now();
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    const auto started = Clock::now();
    deliver(frame, source, start, image, rgba);
    const auto between = Clock::now();
    turbojpeg_decode(handle, frame.bytes, rgb);
    benchmark::DoNotOptimize(rgb.data());
    ours += between - started;
    theirs += Clock::now() - between;
  }
  tjDestroy(handle);
  const double frames = double(state.iterations());
  state.counters["frame_ms"] = std::chrono::duration<double, std::milli>(ours).count() / frames;
  state.counters["libjpeg_turbo_ms"] =
      std::chrono::duration<double, std::milli>(theirs).count() / frames;
  state.counters["ratio"] = double(ours.count()) / double(theirs.count());
}
BENCHMARK(BM_CameraFrameBesideLibjpegTurbo)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace ruvovi::calls
