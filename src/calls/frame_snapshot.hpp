#pragma once
// The snapshot task of a video track: the newest frame, at most one every 66 ms, as a JPEG.
#include <chrono>
#include <memory>
#include <mutex>

#include "calls/rtc/media_track.hpp"
#include "calls/task_handle.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"

namespace ruvovi::calls {

struct LatestFrame {
  std::mutex mutex;
  Bytes jpeg;  // empty until the first snapshot
};

class SnapshotPacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kInterval = std::chrono::milliseconds(66);
  // The first frame is taken at once.
  explicit SnapshotPacer(Clock::time_point start) : last_(start - std::chrono::seconds(1)) {}
  // Whether a frame arriving at `now` is taken; a taken frame starts the next interval.
  bool take(Clock::time_point now);

 private:
  Clock::time_point last_;
};

// The frame within 3840 x 2160, as packed RGB through RGBA, as a JPEG.
Result<Bytes> snapshot_jpeg(std::shared_ptr<const rtc::I420Buffer> frame);

// Attaches a sink to the track and keeps `latest` filled; cancelling detaches it.
TaskHandle start_frame_snapshots(Runtime& runtime, std::shared_ptr<rtc::VideoTrack> track,
                                 std::shared_ptr<LatestFrame> latest);

}  // namespace ruvovi::calls
