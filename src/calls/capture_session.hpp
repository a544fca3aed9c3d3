#pragma once
// The guard a capture command holds while its capture starts: a reset or a drop sets its flag.
#include <string>
#include <vector>

#include "calls/local_media_track.hpp"
#include "calls/native_calls.hpp"
#include "core/app.hpp"

namespace ruvovi::calls {

class CaptureSession {
 public:
  CaptureSession(CaptureSession&& other) noexcept;
  CaptureSession& operator=(CaptureSession&&) = delete;
  // Unless finished: sets the flag and leaves the captures map.
  ~CaptureSession();

  const std::string& id() const { return id_; }
  const EndedFlag& stop_flag() const { return stop_flag_; }

 private:
  friend CaptureSession register_capture_session(NativeCalls& calls);
  friend Result<std::vector<MediaTrackInfo>> finish_camera_capture(
      CaptureSession session, std::vector<MediaTrackInfo> infos);
  friend Result<MediaTrackInfo> finish_screen_capture(App& app, CaptureSession session,
                                                      NewMediaTrack prepared);
  explicit CaptureSession(NativeCalls& calls);
  void leave_locked();

  std::string id_;
  NativeCalls* calls_;
  EndedFlag stop_flag_;
  bool disarmed_ = false;
};

CaptureSession register_capture_session(NativeCalls& calls);
Result<void> check_capture_not_aborted(const CaptureSession& session);  // "AbortError"
// Tracks already registered stay registered when the session was aborted.
Result<std::vector<MediaTrackInfo>> finish_camera_capture(CaptureSession session,
                                                          std::vector<MediaTrackInfo> infos);
// Registers the prepared track unless the session was aborted.
Result<MediaTrackInfo> finish_screen_capture(App& app, CaptureSession session,
                                             NewMediaTrack prepared);

}  // namespace ruvovi::calls
