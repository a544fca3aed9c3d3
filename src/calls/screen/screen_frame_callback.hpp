#pragma once
// What becomes of each capture attempt of a screen capture.
#include <chrono>
#include <memory>

#include "calls/local_media_track.hpp"
#include "calls/start_report.hpp"
#include "platform/screen/desktop_capturer.hpp"

namespace ruvovi::calls {

struct ScreenFrameTarget {
  StartReporter report;
  EndedFlag stop_flag;
  std::shared_ptr<ConstraintsCell> constraints;
  std::shared_ptr<rtc::VideoSource> source;
  std::chrono::steady_clock::time_point start;
};

// A temporary error is ignored; a permanent one reports "NotAllowedError" when still pending
// and stops the capture; a frame goes into the source at the constraints' size and reports
// success when still pending.
void on_screen_frame(ScreenFrameTarget& target, const CaptureResult& result);

}  // namespace ruvovi::calls
