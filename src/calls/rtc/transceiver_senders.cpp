/*
 * Ties webrtcbin's transceivers to the RtpSender objects that feed them. add builds a branch and
 * registers its sender under the branch's transceiver; description_applied later hands senders
 * their section of a description, so that what they send follows the negotiation, and connects
 * them once a local description is in. with_sections_shaped rewrites SDP text to name the tracks
 * and reject stopped sections. One mutex guards the sender list and the last descriptions;
 * sender_for and answer_with_offered_numbers take it themselves, so they are called without it.
 */
#include "calls/rtc/transceiver_senders.hpp"

#include <algorithm>

#include "calls/rtc/send_branch.hpp"
#include "calls/sdp/media_sections.hpp"
#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::rtc {
namespace {

GstWebRTCRTPTransceiverDirection gst_direction(TransceiverDirection direction) {
  switch (direction) {
    case TransceiverDirection::SendRecv:
      return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
    case TransceiverDirection::SendOnly:
      return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
    case TransceiverDirection::RecvOnly:
      return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
    // A stopped transceiver has no direction value of its own here and maps to inactive.
    case TransceiverDirection::Inactive:
    case TransceiverDirection::Stopped:
      break;
  }
  return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
}

// "a=msid:" after the section's mid, and the same name on its "a=ssrc:" msid lines.
std::string stream_named(std::string_view section, const std::string& msid) {
  std::string out;
  bool named = false;
  for (std::string_view piece : calls::sdp_pieces(section)) {
    // The old stream line is dropped wherever it stands, since the new one is written after the
    // mid.
    if (piece.starts_with("a=msid:")) continue;
    const std::size_t attribute = piece.find(" msid:");
    if (piece.starts_with("a=ssrc:") && attribute != std::string_view::npos) {
      // With msid "s t", the line "a=ssrc:12 msid:old x" becomes "a=ssrc:12 msid:s t". The cut
      // also takes the line's ending, so it is added again; pieces copied whole bring theirs
      // along.
      out += piece.substr(0, attribute);
      out += " msid:" + msid + "\r\n";
      continue;
    }
    out += piece;
    if (piece.starts_with("a=mid:")) {
      out += "a=msid:" + msid + "\r\n";
      named = true;
    }
  }
  // A section without a mid line gets its stream line at the end instead.
  if (!named) out += "a=msid:" + msid + "\r\n";
  return out;
}

// "m=video 0 ...": the other side ends the track and takes nothing more on it; outside the
// BUNDLE group, so not bundle-only, and with no stream named.
std::string rejected_section_text(std::string_view section) {
  std::string out;
  for (std::string_view piece : calls::sdp_pieces(section)) {
    if (piece.starts_with("m=")) {
      const std::size_t port = piece.find(' ');
      // The port lies between the first two spaces: "m=video 9 UDP/TLS/RTP/SAVPF 96" becomes
      // "m=video 0 UDP/TLS/RTP/SAVPF 96". An m= line with fewer spaces is copied as it is.
      const std::size_t after = port == std::string_view::npos ? port : piece.find(' ', port + 1);
      if (after != std::string_view::npos) {
        out += std::string(piece.substr(0, port)) + " 0" + std::string(piece.substr(after));
        continue;
      }
    }
    if (piece.starts_with("a=bundle-only") || piece.starts_with("a=msid:")) continue;
    out += piece;
  }
  return out;
}

// The result is a view into the section's text, and empty when there is no mid line.
std::string_view section_mid(std::string_view section) {
  for (std::string_view line : calls::sdp_lines(section)) {
    if (line.starts_with("a=mid:")) return line.substr(6);
  }
  return {};
}

}  // namespace

// The caller owns one reference to each transceiver in the result and gives them back with
// drop_transceivers. The list is empty when webrtcbin returns no array.
std::vector<GstWebRTCRTPTransceiver*> list_transceivers(GstElement* webrtc) {
  std::vector<GstWebRTCRTPTransceiver*> out;
  GArray* list = nullptr;
  g_signal_emit_by_name(webrtc, "get-transceivers", &list);
  if (!list) return out;
  for (guint i = 0; i < list->len; ++i) {
    // Its own reference keeps the transceiver alive after the array is released below.
    out.push_back(GST_WEBRTC_RTP_TRANSCEIVER(
        gst_object_ref(g_array_index(list, GstWebRTCRTPTransceiver*, i))));
  }
  g_array_unref(list);
  return out;
}

// Clearing the list along with the references means that a second call releases nothing twice.
void drop_transceivers(std::vector<GstWebRTCRTPTransceiver*>& list) {
  for (GstWebRTCRTPTransceiver* transceiver : list) gst_object_unref(transceiver);
  list.clear();
}

TransceiverSenders::TransceiverSenders(GstElement* pipeline, GstElement* webrtc)
    : pipeline_(pipeline), webrtc_(webrtc) {}

TransceiverSenders::~TransceiverSenders() {
  // Gives back the reference each entry took when it was added.
  for (auto& [transceiver, sender] : senders_) gst_object_unref(transceiver);
}

// Finds the transceiver's sender or registers a new one without a track. The lock covers both
// search and insertion, so two threads cannot register two senders for one transceiver.
std::shared_ptr<RtpSender> TransceiverSenders::sender_for(GstWebRTCRTPTransceiver* transceiver) {
  std::lock_guard lock(mutex_);
  for (const auto& [known, sender] : senders_) {
    if (known == transceiver) return sender;
  }
  auto sender = std::make_shared<RtpSender>();
  senders_.emplace_back(GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(transceiver)), sender);
  return sender;
}

// Nothing is registered until the branch exists and has accepted the track, so a failure at either
// step leaves the sender list untouched.
Result<std::shared_ptr<RtpSender>> TransceiverSenders::add(std::shared_ptr<MediaTrack> track,
                                                           TransceiverDirection direction,
                                                           const std::string& stream_id) {
  auto branch =
      SendBranch::create({pipeline_, webrtc_, gst_direction(direction)}, stream_id, track->kind());
  if (!branch) return fail(std::move(branch.error()));
  GstWebRTCRTPTransceiver* transceiver = (*branch)->transceiver();
  // If an offer is waiting for our answer, the branch takes over its numbers before the track is
  // set.
  answer_with_offered_numbers(**branch);
  auto sender = std::make_shared<RtpSender>(std::move(*branch));
  if (auto set = sender->set_track(std::move(track)); !set) return fail(std::move(set.error()));
  std::lock_guard lock(mutex_);
  // Creating the branch made the transceiver visible to webrtcbin's list, so sender_for may
  // meanwhile have registered a placeholder for it. That entry goes, with its reference, so that
  // the transceiver has one sender.
  std::erase_if(senders_, [&](auto& entry) {
    if (entry.first != transceiver) return false;
    gst_object_unref(entry.first);
    return true;
  });
  senders_.emplace_back(GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(transceiver)), sender);
  return sender;
}

// A branch that our answer puts on the remote's m-line sends with the payload type and the
// extension ids that m-line offered: its own, or the first of its kind no transceiver holds.
void TransceiverSenders::answer_with_offered_numbers(SendBranch& branch) {
  GstWebRTCSignalingState state = GST_WEBRTC_SIGNALING_STATE_CLOSED;
  g_object_get(webrtc_, "signaling-state", &state, nullptr);
  // Only a pending remote offer has numbers to take over; in any other state the branch keeps its
  // own.
  if (state != GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER) return;
  std::string remote;
  {
    std::lock_guard lock(mutex_);
    // The sections below are views into this copy, which therefore has to live until the function
    // ends, while the lock can go at once.
    remote = last_remote_;
  }
  const std::vector<std::string_view> sections = calls::media_sections(remote);
  guint mline = G_MAXUINT;
  g_object_get(branch.transceiver(), "mlineindex", &mline, nullptr);
  // An index past the last section, such as the initial G_MAXUINT, means that the branch has no
  // m-line yet.
  if (mline >= sections.size()) {
    std::vector<bool> held(sections.size(), false);
    std::vector<GstWebRTCRTPTransceiver*> list = list_transceivers(webrtc_);
    for (GstWebRTCRTPTransceiver* transceiver : list) {
      guint its = G_MAXUINT;
      g_object_get(transceiver, "mlineindex", &its, nullptr);
      if (its < held.size()) held[its] = true;
    }
    drop_transceivers(list);
    const std::string_view media = branch.kind() == MediaKind::Video ? "m=video" : "m=audio";
    // Stops at the first match, as mline then falls within range. For an offer of audio, video,
    // video whose section 1 is held, a video branch gets section 2.
    for (std::size_t k = 0; k < sections.size() && mline >= sections.size(); ++k) {
      if (!held[k] && sections[k].starts_with(media)) mline = static_cast<guint>(k);
    }
  }
  // Both arguments are the offered section, as there is no description of ours to set beside it
  // yet. With no free section of the kind, nothing changes.
  if (mline < sections.size()) branch.apply_section(sections[mline], sections[mline]);
}

// The sender is marked stopped as well as the transceiver made inactive, because
// with_sections_shaped goes by the sender's mark when it rejects a section.
void TransceiverSenders::stop(GstWebRTCRTPTransceiver* transceiver) {
  sender_for(transceiver)->stop();
  g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE, nullptr);
}

// Section k of a description of ours: the transceiver webrtcbin gave m-line k, else the next
// one without an m-line, in its order; data sections have none.
std::vector<GstWebRTCRTPTransceiver*> TransceiverSenders::section_owners(
    const std::vector<std::string_view>& sections, std::vector<GstWebRTCRTPTransceiver*>& list) {
  // The result borrows its pointers from the list, so it is valid only until the list is dropped.
  // A null entry is a section without a transceiver.
  std::vector<GstWebRTCRTPTransceiver*> owners(sections.size(), nullptr);
  std::vector<GstWebRTCRTPTransceiver*> unplaced;
  for (GstWebRTCRTPTransceiver* transceiver : list) {
    guint mline = G_MAXUINT;
    g_object_get(transceiver, "mlineindex", &mline, nullptr);
    if (mline < owners.size()) {
      owners[mline] = transceiver;
    } else {
      unplaced.push_back(transceiver);
    }
  }
  auto next = unplaced.begin();
  for (std::size_t k = 0; k < sections.size(); ++k) {
    // With sections audio, application, video and only the first placed, the next unplaced
    // transceiver goes to section 2.
    if (owners[k] || sections[k].starts_with("m=application") || next == unplaced.end()) continue;
    owners[k] = *next++;
  }
  return owners;
}

void TransceiverSenders::description_applied(bool local, std::string_view sdp) {
  std::string text;
  std::string remote;
  {
    std::lock_guard lock(mutex_);
    (local ? last_local_ : last_remote_) = std::string(sdp);
    // Both texts are copied under the lock, because the section views taken below must stay valid
    // after it is released.
    text = last_local_;
    remote = last_remote_;
  }
  // A remote answer's order of codecs rules what is sent; else our own description's.
  GstWebRTCSignalingState state = GST_WEBRTC_SIGNALING_STATE_CLOSED;
  g_object_get(webrtc_, "signaling-state", &state, nullptr);
  if (!local && state == GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER) {
    // Senders declared before the offer came answer with its numbers and codecs too.
    std::vector<std::shared_ptr<RtpSender>> declared;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [transceiver, sender] : senders_) declared.push_back(sender);
    }
    // Works on a copy of the list, since answer_with_offered_numbers takes the same mutex.
    for (const auto& sender : declared) {
      if (sender->branch() && !sender->stopped()) answer_with_offered_numbers(*sender->branch());
    }
    // Nothing more to do for an offer: the rest follows when our answer is applied as the local
    // description.
    return;
  }
  const bool remote_answer = !local && state == GST_WEBRTC_SIGNALING_STATE_STABLE;
  // Positions and owners come from our own description even when a remote answer has arrived; the
  // answer only supplies the second argument of apply_section.
  const std::vector<std::string_view> sections = calls::media_sections(text);
  const std::vector<std::string_view> answered =
      remote_answer ? calls::media_sections(remote) : sections;
  std::vector<GstWebRTCRTPTransceiver*> list = list_transceivers(webrtc_);
  const std::vector<GstWebRTCRTPTransceiver*> owners = section_owners(sections, list);
  for (std::size_t k = 0; k < sections.size(); ++k) {
    if (!owners[k]) continue;
    const std::shared_ptr<RtpSender> sender = sender_for(owners[k]);
    // Transceivers that only receive have a sender without a branch, and there is nothing to set
    // up for them.
    if (!sender->branch() || sender->stopped()) continue;
    sender->branch()->apply_section(sections[k],
                                    k < answered.size() ? answered[k] : std::string_view());
    // Connecting waits for a local description, after the section's numbers have been applied.
    if (local) sender->branch()->connect();
  }
  drop_transceivers(list);
}

std::string TransceiverSenders::with_sections_shaped(std::string_view sdp,
                                                     const std::optional<std::string>& transport) {
  const std::vector<std::string_view> sections = calls::media_sections(sdp);
  if (sections.empty()) return std::string(sdp);
  std::vector<GstWebRTCRTPTransceiver*> list = list_transceivers(webrtc_);
  const std::vector<GstWebRTCRTPTransceiver*> owners = section_owners(sections, list);
  std::vector<bool> stopped(sections.size(), false);
  for (std::size_t k = 0; k < sections.size(); ++k) {
    // sender_for takes the mutex on each call, so no lock is held around this loop.
    stopped[k] = owners[k] && sender_for(owners[k])->stopped();
  }
  // Sections without an owner, data sections among them, count as live.
  const bool any_live = std::find(stopped.begin(), stopped.end(), false) != stopped.end();
  // Copies the session part before the first m= line; the subtraction relies on the sections being
  // views into sdp itself.
  std::string out(sdp.substr(0, static_cast<std::size_t>(sections.front().data() - sdp.data())));
  for (std::size_t k = 0; k < sections.size(); ++k) {
    // A libwebrtc peer moves the sections still bundled to a transport of its own when the
    // one the transport began on is rejected: that section stays, inactive, while others live.
    const bool carries_others = any_live && transport && section_mid(sections[k]) == *transport;
    // Without a transport mid every stopped section is rejected. With one, say "0", a stopped
    // section "0" stays while another lives, and is rejected once all have stopped.
    if (stopped[k] && !carries_others) {
      out += rejected_section_text(sections[k]);
      continue;
    }
    const std::shared_ptr<RtpSender> sender = owners[k] ? sender_for(owners[k]) : nullptr;
    const std::optional<std::string> track = sender ? sender->track_id() : std::nullopt;
    // A section that sends no track of ours is copied unchanged.
    if (!track || !sender->branch()) {
      out += sections[k];
      continue;
    }
    // The msid value is the stream id, a space and the track id.
    out += stream_named(sections[k], sender->branch()->stream_id() + " " + *track);
  }
  drop_transceivers(list);
  return out;
}

// Keyed by ssrc, as mend_outbound_streams looks streams up. A stopped sender stays in the map with
// active false, and one without a branch is left out.
std::map<std::uint32_t, SentStream> TransceiverSenders::sent_streams() {
  std::map<std::uint32_t, SentStream> sent;
  std::lock_guard lock(mutex_);
  for (const auto& [transceiver, sender] : senders_) {
    const SendBranch* branch = sender->branch();
    if (!branch) continue;
    gchar* mid = nullptr;
    // g_object_get returns a newly allocated string, or null before a mid is known; it is freed
    // once the entry has its copy.
    g_object_get(transceiver, "mid", &mid, nullptr);
    sent[branch->ssrc()] = {branch->kind(), mid ? mid : "", !sender->stopped(),
                            branch->encoded_reading()};
    g_free(mid);
  }
  return sent;
}

// Readings are grouped by kind and carry the track's id, so a sender without a branch or a track
// is skipped.
MeasuredMedia TransceiverSenders::measured_media() {
  MeasuredMedia measured;
  std::lock_guard lock(mutex_);
  for (const auto& [transceiver, sender] : senders_) {
    const SendBranch* branch = sender->branch();
    const std::optional<std::string> track_id = sender->track_id();
    if (!branch || !track_id) continue;
    if (branch->kind() == MediaKind::Audio) {
      measured.audio.push_back({*track_id, "", branch->source_reading()});
    } else {
      measured.video.push_back({*track_id, "", branch->video_source_reading()});
    }
  }
  return measured;
}

}  // namespace ruvovi::rtc
