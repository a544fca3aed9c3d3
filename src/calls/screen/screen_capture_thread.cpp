#include "calls/screen/screen_capture_thread.hpp"

#include <thread>

namespace ruvovi::calls {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<std::uint64_t> matching_source(DesktopCapturer& capturer, ScreenKind kind,
                                             const std::string& wanted) {
  for (const DesktopSource& source : capturer.sources(kind)) {
    if (std::to_string(source.id) == wanted) return source.id;
  }
  return std::nullopt;
}

Clock::duration frame_period(ConstraintsCell& constraints) {
  std::lock_guard lock(constraints.mutex);
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / constraints.value.frame_rate));
}

}  // namespace

void screen_capture_thread(ScreenCaptureInputs inputs) {
  auto capturer = open_desktop_capturer(inputs.display);
  if (!capturer) return inputs.report.report(fail("NotAllowedError"));
  const auto id = matching_source(**capturer, inputs.kind, inputs.source_id);
  if (!id) return inputs.report.report(fail("NotFoundError"));
  (*capturer)->select_source(inputs.kind, *id, CursorMode::Embedded);
  ScreenFrameTarget target{std::move(inputs.report), inputs.stop_flag, inputs.constraints,
                           std::move(inputs.source), Clock::now()};
  while (!*inputs.stop_flag) {
    const auto started = Clock::now();
    on_screen_frame(target, (*capturer)->capture_frame());
    const auto rest = frame_period(*inputs.constraints) - (Clock::now() - started);
    if (rest > Clock::duration::zero()) std::this_thread::sleep_for(rest);
  }
}

}  // namespace ruvovi::calls
