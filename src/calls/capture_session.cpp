#include "calls/capture_session.hpp"

#include "calls/media_tracks.hpp"
#include "calls/random_uuid.hpp"

namespace ruvovi::calls {
namespace {

constexpr std::string_view kAbortError = "AbortError";

}  // namespace

CaptureSession::CaptureSession(NativeCalls& calls)
    : id_(random_uuid()), calls_(&calls), stop_flag_(std::make_shared<std::atomic<bool>>(false)) {}

CaptureSession::CaptureSession(CaptureSession&& other) noexcept
    : id_(std::move(other.id_)),
      calls_(other.calls_),
      stop_flag_(std::move(other.stop_flag_)),
      disarmed_(std::exchange(other.disarmed_, true)) {}

CaptureSession::~CaptureSession() {
  if (disarmed_) return;
  *stop_flag_ = true;
  std::lock_guard lock(calls_->captures_mutex);
  leave_locked();
}

void CaptureSession::leave_locked() {
  calls_->captures.erase(id_);
  disarmed_ = true;
}

CaptureSession register_capture_session(NativeCalls& calls) {
  CaptureSession session(calls);
  std::lock_guard lock(calls.captures_mutex);
  calls.captures.insert_or_assign(session.id_, session.stop_flag_);
  return session;
}

Result<void> check_capture_not_aborted(const CaptureSession& session) {
  if (*session.stop_flag()) return fail(std::string(kAbortError));
  return {};
}

Result<std::vector<MediaTrackInfo>> finish_camera_capture(CaptureSession session,
                                                          std::vector<MediaTrackInfo> infos) {
  std::lock_guard lock(session.calls_->captures_mutex);
  session.leave_locked();
  if (*session.stop_flag_) return fail(std::string(kAbortError));
  return infos;
}

Result<MediaTrackInfo> finish_screen_capture(App& app, CaptureSession session,
                                             NewMediaTrack prepared) {
  std::lock_guard lock(session.calls_->captures_mutex);
  session.leave_locked();
  if (*session.stop_flag_) return fail(std::string(kAbortError));
  return register_media_track(app, *session.calls_, std::move(prepared));
}

}  // namespace ruvovi::calls
