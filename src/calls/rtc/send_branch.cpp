#include "calls/rtc/send_branch.hpp"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <chrono>
#include <cstring>

#include "calls/rtc/audio_timeline.hpp"
#include "calls/rtc/encoder_rate.hpp"
#include "calls/rtc/rtc_error.hpp"
#include "calls/sdp/rtpmap.hpp"
#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::rtc {
namespace {

GstElement* make(const char* factory) { return gst_element_factory_make(factory, nullptr); }

constexpr int kVideoStartBps = 800000;
constexpr auto kAudioFrame = std::chrono::milliseconds(10);
constexpr int kOpusBps = 32000;

// Realtime VP8 at a constant rate, dropping frames rather than overshooting a picture too rich
// for it; the benchmark encodes with the same settings.
void configure_video(GstElement* encoder, GstElement* payloader) {
  g_object_set(encoder, "deadline", G_GINT64_CONSTANT(1), "cpu-used", 8, "end-usage", 1,
               "target-bitrate", kVideoStartBps, "lag-in-frames", 0, "keyframe-max-dist", 60,
               "error-resilient", 1, "threads", 1, "dropframe-threshold", 30, nullptr);
  g_object_set(encoder, "buffer-size", 1000, "buffer-initial-size", 500, "buffer-optimal-size", 600,
               "undershoot", 100, "overshoot", 15, nullptr);
  g_object_set(payloader, "picture-id-mode", 2, nullptr);
}

void configure_audio(GstElement* encoder, GstElement*) {
  g_object_set(encoder, "bitrate", kOpusBps, "frame-size", 20, nullptr);
  gst_util_set_object_arg(G_OBJECT(encoder), "audio-type", "voice");
}

// Video frames are stamped as they come and only the newest few wait. Audio frames carry
// their own stamps (AudioInput) and a whole burst waits, paced out by the clocksync after it.
void configure_appsrc(GstElement* appsrc, MediaKind kind) {
  const bool video = kind == MediaKind::Video;
  const guint64 queued = video ? 3 : guint64(AudioTimeline::kMaxLead / kAudioFrame) + 10;
  g_object_set(appsrc, "is-live", TRUE, "do-timestamp", video, "format", GST_FORMAT_TIME,
               "max-bytes", G_GUINT64_CONSTANT(0), "max-buffers", queued, nullptr);
  gst_util_set_object_arg(G_OBJECT(appsrc), "leaky-type", "downstream");
}

// Counts each frame the encoder gives, at the size its caps say.
GstPadProbeReturn count_encoded(GstPad* pad, GstPadProbeInfo*, gpointer meter) {
  int width = 0;
  int height = 0;
  if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
    const GstStructure* size = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(size, "width", &width);
    gst_structure_get_int(size, "height", &height);
    gst_caps_unref(caps);
  }
  static_cast<VideoFrameMeter*>(meter)->count(width, height);
  return GST_PAD_PROBE_OK;
}

// Drops every buffer: a cut branch sends nothing more.
GstPadProbeReturn drop_all(GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }

std::optional<int> decimal(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
  }
  return true;
}

}  // namespace

class SendBranch::VideoInput : public FrameSink<VideoFrame> {
 public:
  VideoInput(GstElement* appsrc, const std::atomic<bool>& cut) : appsrc_(appsrc), cut_(cut) {}

  void on_frame(const VideoFrame& frame) override {
    if (cut_ || !frame.buffer) return;
    const I420Buffer& image = *frame.buffer;
    const int width = image.width();
    const int height = image.height();
    if (width != width_ || height != height_) {
      width_ = width;
      height_ = height;
      GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width",
                                          G_TYPE_INT, width, "height", G_TYPE_INT, height,
                                          "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
      gst_app_src_set_caps(GST_APP_SRC(appsrc_), caps);
      gst_caps_unref(caps);
    }
    const gsize luma = static_cast<gsize>(width) * height;
    const gsize chroma = static_cast<gsize>(image.chroma_width()) * image.chroma_height();
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, luma + 2 * chroma, nullptr);
    gst_buffer_fill(buffer, 0, image.y(), luma + 2 * chroma);
    gsize offsets[4] = {0, luma, luma + chroma, 0};
    gint strides[4] = {width, image.chroma_width(), image.chroma_width(), 0};
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_I420, width,
                                   height, 3, offsets, strides);
    gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buffer);
  }

 private:
  GstElement* appsrc_;
  const std::atomic<bool>& cut_;
  int width_ = 0;
  int height_ = 0;
};

class SendBranch::AudioInput : public FrameSink<AudioFrame> {
 public:
  AudioInput(GstElement* appsrc, const std::atomic<bool>& cut) : appsrc_(appsrc), cut_(cut) {}

  void on_frame(const AudioFrame& frame) override {
    if (cut_ || frame.samples.empty() || frame.sample_rate <= 0 || frame.channels == 0) return;
    const GstClockTime now = gst_element_get_current_running_time(appsrc_);
    if (!GST_CLOCK_TIME_IS_VALID(now)) return;  // not playing yet
    const auto length = std::chrono::nanoseconds(
        gst_util_uint64_scale(frame.samples.size() / frame.channels, GST_SECOND,
                              static_cast<guint64>(frame.sample_rate)));
    const auto stamp = timeline_.next(std::chrono::nanoseconds(now), length);
    if (!stamp) return;
    if (frame.sample_rate != rate_ || frame.channels != channels_) {
      rate_ = frame.sample_rate;
      channels_ = frame.channels;
      GstCaps* caps = gst_caps_new_simple(
          "audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING, "interleaved",
          "rate", G_TYPE_INT, rate_, "channels", G_TYPE_INT, static_cast<int>(channels_), nullptr);
      gst_app_src_set_caps(GST_APP_SRC(appsrc_), caps);
      gst_caps_unref(caps);
    }
    const gsize bytes = frame.samples.size_bytes();
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, frame.samples.data(), bytes);
    GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(stamp->at.count());
    GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(length.count());
    if (stamp->discontinuous) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buffer);
  }

 private:
  GstElement* appsrc_;
  const std::atomic<bool>& cut_;
  int rate_ = 0;
  std::size_t channels_ = 0;
  AudioTimeline timeline_;
};

SendBranch::SendBranch(MediaKind kind, std::string stream_id, GstElement* pipeline,
                       GstElement* webrtc)
    : kind_(kind),
      stream_id_(std::move(stream_id)),
      pipeline_(GST_ELEMENT(gst_object_ref(pipeline))),
      webrtc_(GST_ELEMENT(gst_object_ref(webrtc))),
      payload_(default_payload_type(kind)) {}

Result<std::unique_ptr<SendBranch>> SendBranch::create(const BranchPlace& place,
                                                       std::string stream_id, MediaKind kind) {
  if (kind != MediaKind::Audio && kind != MediaKind::Video) {
    return fail(rtc_error_text(RtcErrorKind::InvalidState, "A track of unknown kind"));
  }
  std::unique_ptr<SendBranch> branch(
      new SendBranch(kind, std::move(stream_id), place.pipeline, place.webrtc));
  if (auto built = branch->build(); !built) return fail(std::move(built.error()));
  if (auto linked = branch->link(place); !linked) return fail(std::move(linked.error()));
  return branch;
}

Result<void> SendBranch::build() {
  const bool video = kind_ == MediaKind::Video;
  const std::vector<const char*> factories =
      video ? std::vector<const char*>{"appsrc", "vp8enc", "rtpvp8pay"}
            : std::vector<const char*>{"appsrc",        "clocksync", "audioconvert",
                                       "audioresample", "opusenc",   "rtpopuspay"};
  for (const char* factory : factories) {
    GstElement* element = make(factory);
    if (!element) {
      return fail(rtc_error_text(RtcErrorKind::Internal,
                                 std::string("missing GStreamer element ") + factory));
    }
    elements_.push_back(GST_ELEMENT(gst_object_ref_sink(element)));
  }
  GstElement* appsrc = elements_.front();
  GstElement* payloader = elements_.back();
  configure_appsrc(appsrc, kind_);
  (video ? configure_video : configure_audio)(elements_[elements_.size() - 2], payloader);
  g_object_set(payloader, "pt", payload_, "mtu", 1200, "auto-header-extension", FALSE, nullptr);
  set_payloader_extensions(default_extension_ids(kind_));
  if (video) {
    video_input_ = std::make_unique<VideoInput>(appsrc, cut_);
    GstPad* encoded = gst_element_get_static_pad(elements_[1], "src");
    gst_pad_add_probe(encoded, GST_PAD_PROBE_TYPE_BUFFER, count_encoded, &encoded_meter_, nullptr);
    gst_object_unref(encoded);
  } else {
    audio_input_ = std::make_unique<AudioInput>(appsrc, cut_);
  }
  for (GstElement* element : elements_) gst_bin_add(GST_BIN(pipeline_), element);
  for (std::size_t i = 1; i < elements_.size(); ++i) {
    if (!gst_element_link(elements_[i - 1], elements_[i])) {
      return fail(rtc_error_text(RtcErrorKind::Internal, "the send branch could not be linked"));
    }
  }
  return {};
}

void SendBranch::set_payloader_extensions(const ExtensionIdMap& ids) {
  GstElement* payloader = elements_.back();
  std::lock_guard lock(mutex_);
  for (GstRTPHeaderExtension* extension : extensions_) gst_object_unref(extension);
  extensions_.clear();
  g_signal_emit_by_name(payloader, "clear-extensions");
  for (const auto& [uri, id] : ids) {
    GstRTPHeaderExtension* extension = gst_rtp_header_extension_create_from_uri(uri.c_str());
    if (!extension) continue;
    gst_rtp_header_extension_set_id(extension, static_cast<guint>(id));
    g_signal_emit_by_name(payloader, "add-extension", extension);
    extensions_.push_back(extension);
  }
}

GstCaps* SendBranch::preferences() const {
  std::lock_guard lock(mutex_);
  return codec_preferences(kind_, payload_, extensions_);
}

Result<void> SendBranch::link(const BranchPlace& place) {
  GstCaps* caps = preferences();
  GstPadTemplate* templ =
      gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(webrtc_), "sink_%u");
  webrtc_pad_ = gst_element_request_pad(webrtc_, templ, nullptr, caps);
  if (!webrtc_pad_) {
    gst_caps_unref(caps);
    return fail(rtc_error_text(RtcErrorKind::InvalidState, "No transceiver could be added"));
  }
  g_object_get(webrtc_pad_, "transceiver", &transceiver_, nullptr);
  g_object_set(transceiver_, "direction", place.direction, "codec-preferences", caps, nullptr);
  gst_caps_unref(caps);
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(webrtc_pad_), "msid")) {
    g_object_set(webrtc_pad_, "msid", stream_id_.c_str(), nullptr);
  }
  // Its output is dropped until connect().
  GstPad* source = gst_element_get_static_pad(elements_.back(), "src");
  hold_probe_ = gst_pad_add_probe(
      source,
      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      drop_all, nullptr, nullptr);
  gst_object_unref(source);
  for (GstElement* element : elements_) gst_element_sync_state_with_parent(element);
  return {};
}

void SendBranch::connect() {
  if (!hold_probe_) return;
  GstPad* source = gst_element_get_static_pad(elements_.back(), "src");
  if (gst_pad_link(source, webrtc_pad_) == GST_PAD_LINK_OK) {
    gst_pad_remove_probe(source, hold_probe_);
    hold_probe_ = 0;
  }
  gst_object_unref(source);
}

SendBranch::~SendBranch() {
  for (GstElement* element : elements_) gst_element_set_state(element, GST_STATE_NULL);
  if (webrtc_pad_) {
    gst_element_release_request_pad(webrtc_, webrtc_pad_);
    gst_object_unref(webrtc_pad_);
  }
  for (GstElement* element : elements_) {
    gst_bin_remove(GST_BIN(pipeline_), element);
    gst_object_unref(element);
  }
  for (GstRTPHeaderExtension* extension : extensions_) gst_object_unref(extension);
  if (transceiver_) gst_object_unref(transceiver_);
  gst_object_unref(webrtc_);
  gst_object_unref(pipeline_);
}

void SendBranch::attach(MediaTrack& track) {
  if (auto* video = dynamic_cast<VideoTrack*>(&track); video && video_input_) {
    video->add_sink(&video_source_meter_);
    video->add_sink(video_input_.get());
  } else if (auto* audio = dynamic_cast<AudioTrack*>(&track); audio && audio_input_) {
    audio->add_sink(&source_meter_);
    audio->add_sink(audio_input_.get());
  }
}

void SendBranch::detach(MediaTrack& track) {
  if (auto* video = dynamic_cast<VideoTrack*>(&track); video && video_input_) {
    video->remove_sink(video_input_.get());
    video->remove_sink(&video_source_meter_);
  } else if (auto* audio = dynamic_cast<AudioTrack*>(&track); audio && audio_input_) {
    audio->remove_sink(audio_input_.get());
    audio->remove_sink(&source_meter_);
  }
}

void SendBranch::cut() {
  if (cut_.exchange(true)) return;
  GstPad* source = gst_element_get_static_pad(elements_.back(), "src");
  gst_pad_add_probe(
      source,
      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      drop_all, nullptr, nullptr);
  gst_object_unref(source);
}

void SendBranch::apply_section(std::string_view section) {
  ExtensionIdMap ids;
  std::optional<std::string> mid;
  std::optional<int> payload;
  const ExtensionIdMap known = default_extension_ids(kind_);
  for (std::string_view line : calls::sdp_lines(section)) {
    if (line.starts_with("a=mid:")) mid = std::string(line.substr(6));
    if (line.starts_with("a=extmap:")) {
      const std::string_view rest = line.substr(9);
      const std::size_t space = rest.find(' ');
      if (space == std::string_view::npos) continue;
      const std::string_view uri = rest.substr(space + 1, rest.find(' ', space + 1) - space - 1);
      auto id = decimal(rest.substr(0, std::min(space, rest.find('/'))));
      if (id && known.contains(uri)) ids.emplace(std::string(uri), *id);
    }
    if (auto map = calls::rtpmap_of(line);
        map && !payload && same_letters(map->encoding, sent_encoding_name(kind_)))
      payload = map->payload_type;
  }
  GstElement* payloader = elements_.back();
  if (mid) apply_mid(*mid);
  const bool new_payload = payload && *payload != payload_;
  const bool new_ids = ids != extension_ids();
  if (!new_payload && !new_ids) return;
  // Only new numbers renegotiate the payloader's caps: webrtcbin then keeps the caps the
  // payloader sent it, whose mid the payloader refuses to find a second time.
  if (new_payload) {
    {
      std::lock_guard lock(mutex_);
      payload_ = *payload;
    }
    g_object_set(payloader, "pt", *payload, nullptr);
  }
  if (new_ids) set_payloader_extensions(ids);
  if (mid) apply_mid(*mid);
  GstCaps* caps = preferences();
  g_object_set(transceiver_, "codec-preferences", caps, nullptr);
  gst_caps_unref(caps);
  GstPad* source = gst_element_get_static_pad(payloader, "src");
  gst_pad_mark_reconfigure(source);
  gst_object_unref(source);
}

void SendBranch::apply_mid(const std::string& mid) {
  std::lock_guard lock(mutex_);
  for (GstRTPHeaderExtension* extension : extensions_) {
    if (calls::kSdesMidUri == gst_rtp_header_extension_get_uri(extension)) {
      g_object_set(extension, "mid", mid.c_str(), nullptr);
    }
  }
}

ExtensionIdMap SendBranch::extension_ids() const {
  std::lock_guard lock(mutex_);
  ExtensionIdMap ids;
  for (GstRTPHeaderExtension* extension : extensions_) {
    ids.emplace(gst_rtp_header_extension_get_uri(extension),
                static_cast<int>(gst_rtp_header_extension_get_id(extension)));
  }
  return ids;
}

std::uint32_t SendBranch::ssrc() const {
  GstStructure* stats = nullptr;
  g_object_get(elements_.back(), "stats", &stats, nullptr);
  guint ssrc = 0;
  if (stats) {
    gst_structure_get_uint(stats, "ssrc", &ssrc);
    gst_structure_free(stats);
  }
  return ssrc;
}

void SendBranch::set_max_bitrate(std::uint64_t max_bitrate_bps) {
  GstElement* encoder = elements_[elements_.size() - 2];
  if (kind_ == MediaKind::Audio) {
    const EncoderRate rate = encoder_rate(EncoderKind::Opus, max_bitrate_bps, 0, 0);
    g_object_set(encoder, "bitrate", static_cast<int>(rate.value.value_or(kOpusBps)), nullptr);
    return;
  }
  int width = 0;
  int height = 0;
  if (GstCaps* caps = gst_app_src_get_caps(GST_APP_SRC(elements_.front()))) {
    const GstStructure* size = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(size, "width", &width);
    gst_structure_get_int(size, "height", &height);
    gst_caps_unref(caps);
  }
  const EncoderRate rate = encoder_rate(EncoderKind::Vp8, max_bitrate_bps, width, height);
  const std::string property(rate.property);
  g_object_set(encoder, property.c_str(), static_cast<int>(*rate.value), nullptr);
}

}  // namespace ruvovi::rtc
