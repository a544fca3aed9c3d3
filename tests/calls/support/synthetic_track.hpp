#pragma once
// A video track registered in the harness's NativeCalls, fed by the test.
#include <memory>
#include <string>

#include "calls/media_tracks.hpp"
#include "support/command_harness.hpp"
#include "support/jpeg_image.hpp"

namespace ruvovi::testing {

struct SyntheticTrack {
  std::string id;
  std::shared_ptr<rtc::VideoSource> source;
  std::weak_ptr<std::atomic<bool>> flag;  // expires once the record and its watcher are gone
  std::weak_ptr<rtc::MediaTrack> track;   // expires once the snapshot task has ended too
  calls::MediaTrackInfo info;
};

SyntheticTrack register_synthetic_video(CommandHarness& harness, const std::string& id);

// native_media_frame's bytes; a failure's text is thrown.
Bytes media_frame(CommandHarness& harness, const std::string& id);

// Feeds the frame until a snapshot matching `wanted` is answered.
std::optional<DecodedJpeg> feed_until(CommandHarness& harness, const SyntheticTrack& track,
                                      const std::shared_ptr<rtc::I420Buffer>& frame,
                                      const std::function<bool(const DecodedJpeg&)>& wanted);

}  // namespace ruvovi::testing
