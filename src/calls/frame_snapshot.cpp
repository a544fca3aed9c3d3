#include "calls/frame_snapshot.hpp"

#include "calls/frame_delivery.hpp"
#include "calls/frame_slot.hpp"
#include "calls/jpeg_encoder.hpp"

namespace ruvovi::calls {
namespace {

constexpr FrameSize kSnapshotLimits{3840, 2160};

asio::awaitable<void> snapshot_frames(std::shared_ptr<rtc::VideoTrack> track,
                                      std::shared_ptr<FrameSlot> slot,
                                      std::shared_ptr<LatestFrame> latest) {
  SnapshotPacer pacer(SnapshotPacer::Clock::now());
  while (true) {
    std::optional<rtc::VideoFrame> frame = co_await slot->next();
    if (!frame) break;
    if (!pacer.take(SnapshotPacer::Clock::now())) continue;
    Result<Bytes> jpeg = snapshot_jpeg(std::move(frame->buffer));
    if (!jpeg) continue;
    std::lock_guard lock(latest->mutex);
    latest->jpeg = std::move(*jpeg);
  }
  track->remove_sink(slot.get());
}

}  // namespace

bool SnapshotPacer::take(Clock::time_point now) {
  if (now - last_ < kInterval) return false;
  last_ = now;
  return true;
}

Result<Bytes> snapshot_jpeg(std::shared_ptr<const rtc::I420Buffer> frame) {
  auto fitted = scaled_to_fit(std::move(frame), kSnapshotLimits);
  return encode_rgb_jpeg(fitted->width(), fitted->height(),
                         [&](int first_row, int rows, std::uint8_t* rgb) {
                           fitted->to_rgb_rows(first_row, rows, rgb);
                         });
}

TaskHandle start_frame_snapshots(Runtime& runtime, std::shared_ptr<rtc::VideoTrack> track,
                                 std::shared_ptr<LatestFrame> latest) {
  auto slot = std::make_shared<FrameSlot>();
  track->add_sink(slot.get());
  runtime.spawn(snapshot_frames(std::move(track), slot, std::move(latest)));
  return TaskHandle([slot] { slot->close(); });
}

}  // namespace ruvovi::calls
