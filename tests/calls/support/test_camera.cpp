#include "support/test_camera.hpp"

#include "calls/jpeg_encoder.hpp"

namespace ruvovi::testing {
namespace {

Result<void> refused_at(const CameraScript& script, CameraStep step) {
  if (script.failing_step == step) return fail("test camera refused");
  return {};
}

}  // namespace

CameraScript two_size_camera(FrameFormat format) {
  return {{{640, 480, 30, format}, {1280, 720, 30, format}}, std::nullopt, {}};
}

std::vector<std::uint8_t> solid_frame_bytes(const CameraFormat& format, std::uint8_t r,
                                            std::uint8_t g, std::uint8_t b) {
  const int width = int(format.width), height = int(format.height);
  if (format.format == FrameFormat::Mjpeg) {
    auto jpeg = calls::encode_rgb_jpeg(width, height, [&](int, int rows, std::uint8_t* rgb) {
      for (std::size_t i = 0; i < std::size_t(rows) * width; ++i) {
        rgb[i * 3] = r;
        rgb[i * 3 + 1] = g;
        rgb[i * 3 + 2] = b;
      }
    });
    return jpeg.value();
  }
  const std::size_t pixels = std::size_t(width) * height;
  if (format.format == FrameFormat::Yuyv) return std::vector<std::uint8_t>(pixels * 2, 128);
  if (format.format == FrameFormat::Nv12) return std::vector<std::uint8_t>(pixels * 3 / 2, 128);
  std::vector<std::uint8_t> rgb(pixels * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  }
  return rgb;
}

class TestCamera::Device final : public Camera {
 public:
  explicit Device(std::shared_ptr<TestCamera> owner) : owner_(std::move(owner)) {}
  ~Device() override {
    stop_stream();
    std::lock_guard lock(owner_->mutex_);
    --owner_->alive_;
  }

  Result<std::vector<CameraFormat>> compatible_formats() override {
    if (auto refused = refused_at(owner_->script_, CameraStep::Formats); !refused)
      return fail(std::move(refused.error()));
    return owner_->script_.formats;
  }

  Result<void> request_format(const CameraFormat& format) override {
    if (auto refused = refused_at(owner_->script_, CameraStep::Request); !refused) return refused;
    std::lock_guard lock(owner_->mutex_);
    owner_->requested_ = format;
    frame_ = owner_->script_.frame ? owner_->script_.frame(format)
                                   : solid_frame_bytes(format, 40, 90, 200);
    return {};
  }

  Result<void> open_stream() override {
    if (auto refused = refused_at(owner_->script_, CameraStep::Stream); !refused) return refused;
    std::lock_guard lock(owner_->mutex_);
    owner_->streaming_ = true;
    return {};
  }

  Result<CameraFrame> read_frame(std::chrono::milliseconds limit) override {
    std::unique_lock lock(owner_->mutex_);
    owner_->reads_.push_back(std::chrono::steady_clock::now());
    if (owner_->stalled_) {
      owner_->changed_.wait_for(lock, limit, [&] { return owner_->unplugged_; });
      return fail("camera frame timed out");
    }
    if (owner_->unplugged_) return fail("camera disconnected");
    const CameraFormat& format = *owner_->requested_;
    return CameraFrame{owner_->sent_.value_or(frame_), format.width, format.height, format.format};
  }

  void stop_stream() override {
    std::lock_guard lock(owner_->mutex_);
    owner_->streaming_ = false;
  }

 private:
  std::shared_ptr<TestCamera> owner_;
  std::vector<std::uint8_t> frame_;
};

std::shared_ptr<TestCamera> TestCamera::make(CameraScript script) {
  return std::shared_ptr<TestCamera>(new TestCamera(std::move(script)));
}

CameraOpener TestCamera::opener() {
  return [self = shared_from_this()]() -> Result<std::unique_ptr<Camera>> {
    std::unique_lock lock(self->mutex_);
    ++self->opens_;
    self->changed_.wait(lock, [&] { return !self->holding_; });
    lock.unlock();
    if (auto refused = refused_at(self->script_, CameraStep::Open); !refused)
      return fail(std::move(refused.error()));
    lock.lock();
    ++self->alive_;
    return std::make_unique<Device>(self);
  };
}

void TestCamera::unplug() {
  std::lock_guard lock(mutex_);
  unplugged_ = true;
  changed_.notify_all();
}

void TestCamera::send(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  sent_ = std::move(bytes);
}

void TestCamera::stall() {
  std::lock_guard lock(mutex_);
  stalled_ = true;
}

void TestCamera::hold_opens() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void TestCamera::release_opens() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  changed_.notify_all();
}

int TestCamera::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

int TestCamera::cameras_alive() const {
  std::lock_guard lock(mutex_);
  return alive_;
}

bool TestCamera::streaming() const {
  std::lock_guard lock(mutex_);
  return streaming_;
}

std::optional<CameraFormat> TestCamera::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

std::vector<std::chrono::steady_clock::time_point> TestCamera::read_times() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

}  // namespace ruvovi::testing
