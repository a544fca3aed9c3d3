/*
 * Keeps the receiving side in step with the remote descriptions. add_from() makes or revives
 * receivers from a description, attach() later hands the sinks of the matching receiver to the
 * pad's decoder, and the key frame, codec and measurement calls read what those two stored. One
 * mutex guards the list of receivers; linking a decoder and sending events happen outside it.
 */
#include "calls/rtc/receivers.hpp"

#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>

#include "calls/rtc/random_uuid.hpp"
#include "calls/rtc/remote_senders.hpp"

namespace ruvovi::rtc {

bool Receivers::Receiver::of_section(const std::optional<std::string>& its_mid,
                                     std::size_t its_mline) const {
  return its_mid ? mid == its_mid : (!mid && mline == its_mline);
}

// The caller holds the mutex. The pointer is good only until receivers_ grows or is swapped out.
Receivers::Receiver* Receivers::find(const std::optional<std::string>& mid, std::size_t mline) {
  for (Receiver& receiver : receivers_) {
    if (receiver.of_section(mid, mline)) return &receiver;
  }
  return nullptr;
}

std::vector<RemoteTrack> Receivers::add_from(std::string_view sdp) {
  std::vector<RemoteTrack> added;
  std::lock_guard lock(mutex_);
  const std::vector<RemoteSender> senders = remote_senders(sdp);
  for (Receiver& receiver : receivers_) {
    const bool sends = std::any_of(senders.begin(), senders.end(), [&](const RemoteSender& s) {
      return receiver.of_section(s.mid, s.mline);
    });
    // A section that sends, pauses and sends again over three descriptions is announced at the
    // first and the third, both times with the same track.
    if (sends && !receiver.sending) added.push_back(receiver.remote);
    receiver.sending = sends;
  }
  for (const RemoteSender& sender : senders) {
    if (find(sender.mid, sender.mline)) continue;
    // `sending` keeps its default of true, so the next description does not announce the track
    // again.
    Receiver receiver{sender.mid, sender.mline, {}, {}, nullptr, nullptr, nullptr, std::nullopt};
    const std::string id = sender.track_id.value_or(random_uuid());
    if (sender.kind == MediaKind::Video) {
      receiver.sink.video = std::make_shared<VideoSource>(false, 0, 0);
      receiver.video_meter = std::make_unique<SourceMeter<VideoFrameMeter>>(receiver.sink.video);
      receiver.remote.track = VideoTrack::create(id, receiver.sink.video);
    } else {
      receiver.sink.audio = std::make_shared<AudioSource>();
      auto track = AudioTrack::create(id, receiver.sink.audio);
      receiver.playout = std::make_unique<PlayoutInput>(mixer_, track, counts_);
      receiver.audio_meter = std::make_unique<SourceMeter<AudioSampleMeter>>(receiver.sink.audio);
      receiver.remote.track = std::move(track);
    }
    receiver.remote.mid = sender.mid;
    added.push_back(receiver.remote);
    receivers_.push_back(std::move(receiver));
  }
  return added;
}

namespace {

GstPadProbeReturn drop_end_of_stream(GstPad*, GstPadProbeInfo* info, gpointer) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) return GST_PAD_PROBE_DROP;
  return GST_PAD_PROBE_OK;
}

// webrtcbin ends a section's pad when the remote stops sending on it. The pad, once ended,
// refuses what the section sends when it resumes, and that refusal ends the whole transport's
// receiving; so the end never reaches the pad, which lives as long as the connection.
void keep_open_across_pauses(GstPad* pad) {
  if (!GST_IS_GHOST_PAD(pad)) return;
  // Events enter a ghost pad through its internal pad. Dropped there, the end of stream never
  // marks the ghost pad itself as ended.
  GstProxyPad* inside = gst_proxy_pad_get_internal(GST_PROXY_PAD(pad));
  if (!inside) return;
  gst_pad_add_probe(GST_PAD(inside), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, drop_end_of_stream,
                    nullptr, nullptr);
  gst_object_unref(inside);
}

}  // namespace

void Receivers::attach(GstElement* pipeline, GstPad* pad) {
  keep_open_across_pauses(pad);
  std::optional<std::string> mid;
  // No section has this index, so a pad without a transceiver finds no receiver and its decoder
  // gets an empty sink.
  guint mline = G_MAXUINT;
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(pad, "transceiver", &transceiver, nullptr);
  if (transceiver) {
    gchar* text = nullptr;
    g_object_get(transceiver, "mid", &text, "mlineindex", &mline, nullptr);
    if (text) mid = text;
    g_free(text);
    gst_object_unref(transceiver);
  }
  DecodedSink sink;
  const PadCodec codec = pad_codec(pad);
  {
    std::lock_guard lock(mutex_);
    if (Receiver* receiver = find(mid, mline)) {
      sink = receiver->sink;
      receiver->codec = ReceivedCodec{mid.value_or(""), codec.payload, codec.clock_rate};
      // The shared pointer owns a reference of its own, so request_key_frames() can use its copy
      // after the lock is gone.
      receiver->pad.reset(GST_PAD(gst_object_ref(pad)), gst_object_unref);
    }
  }
  attach_decode_branch(pipeline, pad, sink);
}

void Receivers::request_key_frames() {
  // The pads are copied first because an event is handled in the calling thread, inside webrtcbin,
  // and that should not happen with the mutex held.
  std::vector<std::shared_ptr<GstPad>> pads;
  {
    std::lock_guard lock(mutex_);
    for (const Receiver& receiver : receivers_) {
      if (receiver.sink.video && receiver.pad && receiver.sending) pads.push_back(receiver.pad);
    }
  }
  for (const auto& pad : pads) {
    gst_pad_send_event(pad.get(),
                       gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
  }
}

void Receivers::clear() {
  // Declared outside the locked scope, so the receivers are destroyed at the end of the function,
  // after the mutex is released.
  std::vector<Receiver> ending;
  {
    std::lock_guard lock(mutex_);
    ending.swap(receivers_);
  }
}

std::vector<ReceivedCodec> Receivers::codecs() {
  std::vector<ReceivedCodec> codecs;
  std::lock_guard lock(mutex_);
  for (const Receiver& receiver : receivers_) {
    if (receiver.codec) codecs.push_back(*receiver.codec);
  }
  return codecs;
}

MeasuredMedia Receivers::measured_media() {
  MeasuredMedia measured;
  std::lock_guard lock(mutex_);
  for (const Receiver& receiver : receivers_) {
    // The track is never null here: add_from() makes one for both kinds that remote_senders()
    // returns.
    const std::string& id = receiver.remote.track->id();
    const std::string mid = receiver.mid.value_or("");
    if (receiver.audio_meter) measured.audio.push_back({id, mid, receiver.audio_meter->reading()});
    if (receiver.video_meter) measured.video.push_back({id, mid, receiver.video_meter->reading()});
  }
  return measured;
}

}  // namespace ruvovi::rtc
