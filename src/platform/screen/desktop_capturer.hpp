#pragma once
// Capture of the local desktop: its screens and top-level windows, listed and grabbed.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace ruvovi {

enum class ScreenKind : std::uint8_t { Screen = 0, Window = 1 };

struct DesktopSource {
  std::uint64_t id = 0;
  std::string title;  // UTF-8; empty for screens
};

// Packed pixels, bytes B, G, R, A; valid until the next capture.
struct DesktopFrame {
  const std::uint8_t* pixels = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
};

// Temporary: nothing to grab now (an unmapped window); permanent: the source is gone.
enum class CaptureError { Temporary, Permanent };
using CaptureResult = std::expected<DesktopFrame, CaptureError>;

enum class CursorMode { Hidden, Embedded };

// One connection to the desktop, used from one thread at a time.
class DesktopCapturer {
 public:
  virtual ~DesktopCapturer() = default;
  // Screens in display order, windows in the window manager's order.
  virtual std::vector<DesktopSource> sources(ScreenKind kind) = 0;
  // The source later captures grab; an id that names nothing fails at the first capture.
  virtual void select_source(ScreenKind kind, std::uint64_t id, CursorMode cursor) = 0;
  virtual CaptureResult capture_frame() = 0;
};

// A capturer on a connection of its own to the X display (the DISPLAY value); fails with the
// reason when there is no display to reach.
Result<std::unique_ptr<DesktopCapturer>> open_desktop_capturer(
    const std::optional<std::string>& display);

}  // namespace ruvovi
