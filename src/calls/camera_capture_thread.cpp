#include "calls/camera_capture_thread.hpp"

#include <system_error>
#include <thread>

#include "calls/camera_format.hpp"
#include "calls/camera_frame_decoding.hpp"
#include "calls/frame_delivery.hpp"
#include "calls/rtc/packed_pixels.hpp"

namespace ruvovi::calls {
namespace {

using Clock = std::chrono::steady_clock;

MediaConstraints current(ConstraintsCell& cell) {
  std::lock_guard lock(cell.mutex);
  return cell.value;
}

// Opens the camera at its chosen format and stream, or gives the text to report.
Result<std::unique_ptr<Camera>> open_camera(const CameraOpener& open) {
  auto opened = open();
  if (!opened) return fail("NotReadableError: " + opened.error());
  std::unique_ptr<Camera> camera = std::move(*opened);
  auto formats = camera->compatible_formats();
  if (!formats) return fail("NotReadableError: " + formats.error());
  auto chosen = choose_camera_format(*formats, kCameraTarget);
  if (!chosen) return fail("NotReadableError: camera formats missing");
  if (auto requested = camera->request_format(*chosen); !requested)
    return fail(std::move(requested.error()));
  if (auto streaming = camera->open_stream(); !streaming) return fail(std::move(streaming.error()));
  return camera;
}

// The memory a capture reuses for every frame.
struct FrameScratch {
  RgbImage image;
  std::vector<std::uint8_t> rgba;
};

// One frame read, decoded and delivered; false once the capture must end.
bool deliver_next_frame(Camera& camera, const CameraCapture& capture,
                        std::chrono::milliseconds read_limit, Clock::time_point start,
                        FrameScratch& scratch) {
  auto frame = camera.read_frame(read_limit);
  if (!frame || !decode_camera_frame(*frame, scratch.image)) return false;
  const int width = int(scratch.image.width), height = int(scratch.image.height);
  rtc::rgb_to_rgba(scratch.image.rgb.data(), width, height, scratch.rgba);
  const MediaConstraints limits = current(*capture.constraints);
  push_scaled_frame(
      *capture.source,
      convert_to_i420(scratch.rgba.data(), width * 4, width, height, rtc::PixelOrder::Rgba),
      {limits.width, limits.height}, start);
  return true;
}

void pace(Clock::time_point pass_start, std::uint32_t frame_rate) {
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / double(std::max<std::uint32_t>(frame_rate, 1))));
  const auto left = period - (Clock::now() - pass_start);
  if (left > Clock::duration::zero()) std::this_thread::sleep_for(left);
}

}  // namespace

void camera_capture_thread(CameraCapture capture) {
  std::lock_guard camera_lock(capture.calls->camera_lock);
  if (*capture.stop_flag) {
    capture.report.report(fail("AbortError"));
    return;
  }
  const CameraSettings settings = capture.calls->camera.get();
  auto camera = open_camera(settings.open);
  if (!camera) {
    capture.report.report(fail(std::move(camera.error())));
    *capture.stop_flag = true;
    return;
  }
  capture.report.report({});
  const auto start = Clock::now();
  FrameScratch scratch;
  while (!*capture.stop_flag) {
    const auto pass_start = Clock::now();
    if (!deliver_next_frame(**camera, capture, settings.read_limit, start, scratch)) {
      *capture.stop_flag = true;
      break;
    }
    pace(pass_start, current(*capture.constraints).frame_rate);
  }
  (*camera)->stop_stream();
}

bool spawn_camera_thread(CameraCapture capture) {
  try {
    std::thread(camera_capture_thread, std::move(capture)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace ruvovi::calls
