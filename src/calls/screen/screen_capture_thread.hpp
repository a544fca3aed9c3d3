#pragma once
// The thread of one screen capture: it picks the source, then grabs one frame per period of
// the constraints' rate until the stop flag is set.
#include <optional>
#include <string>

#include "calls/screen/screen_frame_callback.hpp"

namespace ruvovi::calls {

struct ScreenCaptureInputs {
  std::optional<std::string> display;
  std::string source_id;
  ScreenKind kind = ScreenKind::Screen;
  EndedFlag stop_flag;
  std::shared_ptr<ConstraintsCell> constraints;
  std::shared_ptr<rtc::VideoSource> source;
  StartReporter report;
};

// Reports "NotAllowedError" without a desktop and "NotFoundError" when no source has the id.
void screen_capture_thread(ScreenCaptureInputs inputs);

}  // namespace ruvovi::calls
