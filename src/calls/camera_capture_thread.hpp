#pragma once
// The thread of one camera capture: opens the first camera, reports its start, then feeds
// the video source until the stop flag is set; it sets the flag itself on any failure.
#include <memory>

#include "calls/local_media_track.hpp"
#include "calls/media_constraints.hpp"
#include "calls/native_calls.hpp"
#include "calls/rtc/media_track.hpp"
#include "calls/start_report.hpp"

namespace ruvovi::calls {

struct CameraCapture {
  std::shared_ptr<NativeCalls> calls;
  EndedFlag stop_flag;
  std::shared_ptr<ConstraintsCell> constraints;
  std::shared_ptr<rtc::VideoSource> source;
  StartReporter report;
};

void camera_capture_thread(CameraCapture capture);

// Runs camera_capture_thread on a new thread of its own; false when the system refuses one.
bool spawn_camera_thread(CameraCapture capture);

}  // namespace ruvovi::calls
