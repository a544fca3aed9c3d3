/*
 * Decides when a track feeds its branch: frames flow only while the track is attached, and
 * changing the track or stopping detaches it. The mutex guards the track, the stopped flag and the
 * stored ssrcs. The branch pointer is set at construction and never replaced, so it is read
 * without the lock.
 */
#include "calls/rtc/rtp_sender.hpp"

#include "calls/rtc/rtc_error.hpp"
#include "calls/rtc/send_branch.hpp"

namespace ruvovi::rtc {

RtpSender::RtpSender() = default;

RtpSender::RtpSender(std::unique_ptr<SendBranch> branch) : branch_(std::move(branch)) {}

RtpSender::RtpSender(std::size_t encodings) : parameters_(encodings) {}

RtpSender::~RtpSender() {
  if (track_ && branch_) branch_->detach(*track_);
}

std::shared_ptr<MediaTrack> RtpSender::track() const {
  std::lock_guard lock(mutex_);
  return track_;
}

std::optional<std::string> RtpSender::track_id() const {
  std::lock_guard lock(mutex_);
  if (!track_) return std::nullopt;
  return track_->id();
}

Result<void> RtpSender::set_track(std::shared_ptr<MediaTrack> track) {
  std::lock_guard lock(mutex_);
  if (!branch_ || (track && track->kind() != branch_->kind())) {
    return fail(rtc_error_text(RtcErrorKind::InvalidState, "Failed to set track"));
  }
  if (track_ == track) return {};
  if (track_) branch_->detach(*track_);
  track_ = std::move(track);
  // A null track only detaches the old one, and after stop() a new track is recorded but not
  // attached.
  if (track_ && !stopped_) branch_->attach(*track_);
  return {};
}

void RtpSender::stop() {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  stopped_ = true;
  if (!branch_) return;
  if (track_) branch_->detach(*track_);
  branch_->cut();
}

bool RtpSender::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

std::map<std::string, int> RtpSender::extension_ids() const {
  if (!branch_) return {};
  const ExtensionIdMap ids = branch_->extension_ids();
  return {ids.begin(), ids.end()};
}

Result<void> RtpSender::set_parameters(const RtpParameters& parameters) {
  // Storing comes first, so a set that is refused never reaches the encoder.
  if (auto set = parameters_.set(parameters); !set) return set;
  if (branch_ && !parameters.encodings.empty()) {
    // A missing cap is passed on as 0, which the branch takes as no cap when it builds a later
    // stage.
    branch_->set_max_bitrate(parameters.encodings.front().max_bitrate_bps.value_or(0));
  }
  return {};
}

std::vector<std::uint32_t> RtpSender::own_ssrcs() const {
  // With a branch, the list given to set_own_ssrcs() is not consulted.
  if (branch_) return {branch_->ssrc()};
  std::lock_guard lock(mutex_);
  return own_ssrcs_;
}

void RtpSender::set_own_ssrcs(std::vector<std::uint32_t> ssrcs) {
  std::lock_guard lock(mutex_);
  own_ssrcs_ = std::move(ssrcs);
}

}  // namespace ruvovi::rtc
