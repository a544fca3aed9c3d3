// Run under tools/with-desktop. CPU time per frame of the screen capture thread's work at
// 1920 x 1080 (grab, pointer, I420 conversion, push into the source) beside a bare loop doing
// the same MIT-SHM grab of the same screen and libyuv's ARGBToI420 into buffers it keeps,
// interleaved in one loop. Goal: "ratio" at most 1.3.
#include <benchmark/benchmark.h>
#include <libyuv/convert_from_argb.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <ctime>
#include <stdexcept>
#include <vector>

#include "calls/screen/screen_frame_callback.hpp"
#include "platform/environment.hpp"

namespace ruvovi::calls {
namespace {

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The whole root grabbed through one shared segment and converted with libyuv alone.
class BareGrab {
 public:
  explicit BareGrab(const std::string& display)
      : connection_(xcb_connect(display.c_str(), nullptr)) {
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    width_ = screen_->width_in_pixels;
    height_ = screen_->height_in_pixels;
    size_ = std::size_t(width_) * height_ * 4;
    const int fd = memfd_create("bare-grab", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(size_)) != 0) throw std::runtime_error("no memfd");
    pixels_ =
        static_cast<std::uint8_t*>(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    segment_ = xcb_generate_id(connection_);
    if (auto* error = xcb_request_check(connection_,
                                        xcb_shm_attach_fd_checked(connection_, segment_, fd, 0))) {
      std::free(error);
      throw std::runtime_error("no MIT-SHM");
    }
    planes_.resize(size_ / 4 * 3 / 2);
  }
  ~BareGrab() {
    munmap(pixels_, size_);
    xcb_disconnect(connection_);
  }
  void frame() {
    auto* image = xcb_shm_get_image_reply(
        connection_,
        xcb_shm_get_image(connection_, screen_->root, 0, 0, std::uint16_t(width_),
                          std::uint16_t(height_), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
        nullptr);
    if (!image) throw std::runtime_error("bare grab failed");
    std::free(image);
    std::uint8_t* y = planes_.data();
    std::uint8_t* u = y + width_ * height_;
    std::uint8_t* v = u + (width_ / 2) * (height_ / 2);
    libyuv::ARGBToI420(pixels_, width_ * 4, y, width_, u, width_ / 2, v, width_ / 2, width_,
                       height_);
    benchmark::DoNotOptimize(planes_.data());
  }
  int width() const { return width_; }

 private:
  xcb_connection_t* connection_;
  xcb_screen_t* screen_ = nullptr;
  int width_ = 0, height_ = 0;
  std::size_t size_ = 0;
  std::uint8_t* pixels_ = nullptr;
  xcb_shm_seg_t segment_ = 0;
  std::vector<std::uint8_t> planes_;
};

void BM_ScreenCaptureBesideBareGrab(benchmark::State& state) {
  const auto display = Environment::process().get("DISPLAY");
  if (!display) throw std::runtime_error("run under tools/with-desktop");
  // Xvfb resets when its last client leaves; one connection stays for the whole run.
  static xcb_connection_t* const kept = xcb_connect(display->c_str(), nullptr);
  benchmark::DoNotOptimize(kept);
  auto capturer = open_desktop_capturer(display);
  if (!capturer) throw std::runtime_error(capturer.error());
  const auto screens = (*capturer)->sources(ScreenKind::Screen);
  (*capturer)->select_source(ScreenKind::Screen, screens.at(0).id, CursorMode::Embedded);
  BareGrab bare(*display);
  auto outcome = StartOutcome::make();
  ScreenFrameTarget target{
      StartReporter(outcome, "AbortError"), std::make_shared<std::atomic<bool>>(false),
      std::make_shared<ConstraintsCell>(MediaConstraints{1920, 1080, 15}),
      std::make_shared<rtc::VideoSource>(true, 1920, 1080), std::chrono::steady_clock::now()};
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double started = thread_cpu_ms();
    on_screen_frame(target, (*capturer)->capture_frame());
    const double between = thread_cpu_ms();
    bare.frame();
    theirs += thread_cpu_ms() - between;
    ours += between - started;
  }
  if (*target.stop_flag) throw std::runtime_error("the capture failed");
  const double frames = double(state.iterations());
  state.counters["capture_cpu_ms"] = ours / frames;
  state.counters["bare_cpu_ms"] = theirs / frames;
  state.counters["ratio"] = ours / theirs;
  state.counters["width"] = bare.width();
}
BENCHMARK(BM_ScreenCaptureBesideBareGrab)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace ruvovi::calls
