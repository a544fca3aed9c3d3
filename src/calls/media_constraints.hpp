#pragma once
// The capture size and rate, and how commands read them from JSON.
#include <cstdint>
#include <mutex>

#include "core/json.hpp"

namespace ruvovi::calls {

struct MediaConstraints {
  std::uint32_t width = 0;       // 2 to 3840
  std::uint32_t height = 0;      // 2 to 2160
  std::uint32_t frame_rate = 0;  // 2 to 60
  bool operator==(const MediaConstraints&) const = default;
};

struct ConstraintsCell {
  explicit ConstraintsCell(MediaConstraints initial) : value(initial) {}
  std::mutex mutex;
  MediaConstraints value;
};

// Also the cell of a microphone or received track.
inline constexpr MediaConstraints kCameraDefaults{320, 240, 12};

enum class CaptureKind { Camera, Screen };

// Each usable member replaces its value in `current`; the others keep it.
MediaConstraints merge_media_constraints(const Json& json, MediaConstraints current);
// The defaults of the capture kind where a member is unusable.
MediaConstraints parse_media_constraints(const Json& json, CaptureKind kind);

}  // namespace ruvovi::calls
