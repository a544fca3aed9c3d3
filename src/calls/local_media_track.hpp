#pragma once
// The record of one registered media track and what a registration brings.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "calls/audio_device.hpp"
#include "calls/frame_snapshot.hpp"
#include "calls/media_constraints.hpp"
#include "calls/rtc/media_track.hpp"
#include "calls/task_handle.hpp"
#include "core/json.hpp"

namespace ruvovi::calls {

// Set once when the track must stop or has stopped; a capture shares it with its thread.
using EndedFlag = std::shared_ptr<std::atomic<bool>>;

struct LocalMediaTrack {
  std::shared_ptr<rtc::MediaTrack> track;
  std::shared_ptr<std::atomic<float>> meter_level;  // -1 once the meter failed
  EndedFlag ended_flag;
  TaskHandle task;  // video: the snapshot task
  std::shared_ptr<LatestFrame> latest_frame;
  std::shared_ptr<ConstraintsCell> constraints;
  std::optional<AudioDeviceHolder> audio_holder;  // microphones only
};

struct NewMediaTrack {
  std::string id;
  std::shared_ptr<rtc::MediaTrack> track;
  EndedFlag ended_flag;
  std::shared_ptr<ConstraintsCell> constraints;
  std::optional<AudioDeviceHolder> audio_holder;
};

struct MediaTrackInfo {
  std::string id;
  rtc::MediaKind kind = rtc::MediaKind::Audio;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
};

// Keys in the order id, kind, width, height.
OrderedJson media_track_info_json(const MediaTrackInfo& info);

}  // namespace ruvovi::calls
