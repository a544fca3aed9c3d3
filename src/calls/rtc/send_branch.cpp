/*
 * Carries one track's frames into webrtcbin. A frame sink pushes them into an appsrc, audio is
 * then paced and converted, and a codec stage encodes and payloads them. create() builds the chain
 * with its output dropped, connect() lets it into webrtcbin, apply_section() adapts it to a
 * negotiated section and may swap the stage while frames flow, and cut() ends sending for good.
 * The mutex guards the stages, the extensions and the swap state, which the callers share with the
 * source's streaming thread.
 */
#include "calls/rtc/send_branch.hpp"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <chrono>
#include <cstring>

#include "calls/rtc/audio_timeline.hpp"
#include "calls/rtc/rtc_error.hpp"
#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::rtc {
namespace {

GstElement* make(const char* factory) { return gst_element_factory_make(factory, nullptr); }

constexpr auto kAudioFrame = std::chrono::milliseconds(10);

// Video frames are stamped as they come and only the newest few wait. Audio frames carry
// their own stamps (AudioInput) and a whole burst waits, paced out by the clocksync after it.
void configure_appsrc(GstElement* appsrc, MediaKind kind) {
  const bool video = kind == MediaKind::Video;
  // The division counts the 10 ms frames in the longest lead, and ten more leave room. A lead of
  // 200 ms, for example, would give 20 + 10 = 30 buffers.
  const guint64 queued = video ? 3 : guint64(AudioTimeline::kMaxLead / kAudioFrame) + 10;
  // A byte limit of 0 means none, so the number of buffers alone bounds the queue.
  g_object_set(appsrc, "is-live", TRUE, "do-timestamp", video, "format", GST_FORMAT_TIME,
               "max-bytes", G_GUINT64_CONSTANT(0), "max-buffers", queued, nullptr);
  // A full queue drops its oldest buffer to make room for the new one.
  gst_util_set_object_arg(G_OBJECT(appsrc), "leaky-type", "downstream");
}

// Counts each frame the encoder gives, at the size its caps say.
GstPadProbeReturn count_encoded(GstPad* pad, GstPadProbeInfo*, gpointer meter) {
  int width = 0;
  int height = 0;
  // Before the pad has caps the frame is still counted, with a size of 0 by 0.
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

// Only buffers and buffer lists are dropped; events such as caps and segments still pass. The
// returned id lets the caller lift the drop, and a caller that discards it silences the stage for
// good.
gulong drop_output(const CodecStage& stage) {
  GstPad* output = stage.output();
  const gulong probe = gst_pad_add_probe(
      output,
      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      drop_all, nullptr, nullptr);
  gst_object_unref(output);
  return probe;
}

void unlink_output(const CodecStage& stage) {
  GstPad* output = stage.output();
  // A stage that was never linked has no peer and is left alone.
  if (GstPad* peer = gst_pad_get_peer(output)) {
    gst_pad_unlink(output, peer);
    gst_object_unref(peer);
  }
  gst_object_unref(output);
}

std::optional<int> decimal(std::string_view text) {
  // Three digits at most cannot overflow an int: "96" gives 96, while "1000", "1a" and an empty
  // text give none.
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// A payloader's own numbers: the ssrc, and where its sequence and timestamps go on.
struct StreamNumbers {
  guint ssrc = 0;
  guint seqnum = 0;
  guint timestamp_offset = 0;
};

StreamNumbers numbers_of(GstElement* payloader) {
  StreamNumbers numbers;
  GstStructure* stats = nullptr;
  g_object_get(payloader, "stats", &stats, nullptr);
  // Without statistics the numbers all stay 0.
  if (stats) {
    gst_structure_get_uint(stats, "ssrc", &numbers.ssrc);
    gst_structure_get_uint(stats, "seqnum", &numbers.seqnum);
    gst_structure_get_uint(stats, "timestamp-offset", &numbers.timestamp_offset);
    gst_structure_free(stats);
  }
  return numbers;
}

}  // namespace

// Copies I420 frames into appsrc buffers and sets new caps whenever the size changes. width_ and
// height_ hold the size last given to the appsrc; they start at 0, so the first real frame sets
// the caps.
class SendBranch::VideoInput : public FrameSink<VideoFrame> {
 public:
  VideoInput(GstElement* appsrc, const std::atomic<bool>& cut) : appsrc_(appsrc), cut_(cut) {}

  void on_frame(const VideoFrame& frame) override {
    if (cut_ || !frame.buffer) return;
    const I420Buffer& image = *frame.buffer;
    const int width = image.width();
    const int height = image.height();
    if (width != width_ || height != height_) {
      if (size_change_on_its_way()) return;
      width_ = width;
      height_ = height;
      // A framerate of 0/1 means a variable rate: frames come when the source has them, and the
      // appsrc stamps them on arrival.
      GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width",
                                          G_TYPE_INT, width, "height", G_TYPE_INT, height,
                                          "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
      gst_app_src_set_caps(GST_APP_SRC(appsrc_), caps);
      gst_caps_unref(caps);
    }
    // The three planes are copied as one block from y(), so they must lie one after the other
    // without padding. A frame of 640 by 480 has 307200 luma bytes and 76800 for each chroma
    // plane, 460800 in all, with the second chroma plane at 384000.
    const gsize luma = static_cast<gsize>(width) * height;
    const gsize chroma = static_cast<gsize>(image.chroma_width()) * image.chroma_height();
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, luma + 2 * chroma, nullptr);
    gst_buffer_fill(buffer, 0, image.y(), luma + 2 * chroma);
    gsize offsets[4] = {0, luma, luma + chroma, 0};
    gint strides[4] = {width, image.chroma_width(), image.chroma_width(), 0};
    // GStreamer's default I420 layout rounds strides up to a multiple of four, which would make a
    // width of 642 a luma stride of 644. The meta states the real strides and offsets, without
    // which such a frame would be read skewed.
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_I420, width,
                                   height, 3, offsets, strides);
    // The push takes over the buffer, so it is not released here.
    gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buffer);
  }

 private:
  // Whether the caps of the last new size are still queued; a frame of yet another size is
  // dropped until they leave. The queue drops old frames but keeps every caps change, and an
  // encoder restarts at each one: a window resized frame after frame would pile up changes
  // faster than they are taken, and no frame would get through.
  bool size_change_on_its_way() const {
    GstCaps* set = gst_app_src_get_caps(GST_APP_SRC(appsrc_));
    if (!set) return false;
    GstPad* source = gst_element_get_static_pad(appsrc_, "src");
    GstCaps* sent = gst_pad_get_current_caps(source);
    gst_object_unref(source);
    // `sent` is what last left the source pad; none at all means that the first caps are still
    // queued.
    const bool waiting = !sent || !gst_caps_is_equal(set, sent);
    if (sent) gst_caps_unref(sent);
    gst_caps_unref(set);
    return waiting;
  }

  GstElement* appsrc_;
  // This is the branch's own flag, so cut() stops the input without a lock. The input must not
  // outlive the branch.
  const std::atomic<bool>& cut_;
  int width_ = 0;
  int height_ = 0;
};

// Turns interleaved 16-bit frames into buffers stamped by the timeline, and sets new caps when the
// rate or the channel count changes.
class SendBranch::AudioInput : public FrameSink<AudioFrame> {
 public:
  AudioInput(GstElement* appsrc, const std::atomic<bool>& cut) : appsrc_(appsrc), cut_(cut) {}

  void on_frame(const AudioFrame& frame) override {
    // The rate and the channel count are divisors below, so a zero in either must stop here.
    if (cut_ || frame.samples.empty() || frame.sample_rate <= 0 || frame.channels == 0) return;
    const GstClockTime now = gst_element_get_current_running_time(appsrc_);
    if (!GST_CLOCK_TIME_IS_VALID(now)) return;  // not playing yet
    // The length counts samples per channel: 960 samples in 2 channels at 48000 Hz are 480 each,
    // or 10000000 ns.
    const auto length = std::chrono::nanoseconds(
        gst_util_uint64_scale(frame.samples.size() / frame.channels, GST_SECOND,
                              static_cast<guint64>(frame.sample_rate)));
    // The stamp is asked for before the caps are touched, so a frame the timeline turns down
    // leaves the format as it was.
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
    // Tells the elements downstream that this buffer does not follow on from the one before.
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

// Takes its own references to the pipeline and webrtcbin, which the destructor gives back.
SendBranch::SendBranch(MediaKind kind, std::string stream_id, GstElement* pipeline,
                       GstElement* webrtc)
    : kind_(kind),
      stream_id_(std::move(stream_id)),
      pipeline_(GST_ELEMENT(gst_object_ref(pipeline))),
      webrtc_(GST_ELEMENT(gst_object_ref(webrtc))) {}

Result<std::unique_ptr<SendBranch>> SendBranch::create(const BranchPlace& place,
                                                       std::string stream_id, MediaKind kind) {
  if (kind != MediaKind::Audio && kind != MediaKind::Video) {
    return fail(rtc_error_text(RtcErrorKind::InvalidState, "A track of unknown kind"));
  }
  std::unique_ptr<SendBranch> branch(
      new SendBranch(kind, std::move(stream_id), place.pipeline, place.webrtc));
  // When a step fails, the returning pointer destroys the half-built branch, and the destructor
  // takes out what was already added. The destructor must therefore cope with a missing stage, pad
  // or transceiver.
  if (auto built = branch->build(); !built) return fail(std::move(built.error()));
  if (auto linked = branch->link(place); !linked) return fail(std::move(linked.error()));
  return branch;
}

Result<void> SendBranch::build() {
  const bool video = kind_ == MediaKind::Video;
  const std::vector<const char*> factories =
      video ? std::vector<const char*>{"appsrc"}
            : std::vector<const char*>{"appsrc", "clocksync", "audioconvert", "audioresample"};
  for (const char* factory : factories) {
    GstElement* element = make(factory);
    if (!element) {
      return fail(rtc_error_text(RtcErrorKind::Internal,
                                 std::string("missing GStreamer element ") + factory));
    }
    // Taking over the floating reference before gst_bin_add() gives inputs_ a reference beside the
    // bin's, so the elements are still there when the destructor removes them from the bin.
    inputs_.push_back(GST_ELEMENT(gst_object_ref_sink(element)));
    gst_bin_add(GST_BIN(pipeline_), element);
  }
  GstElement* appsrc = inputs_.front();
  configure_appsrc(appsrc, kind_);
  for (std::size_t i = 1; i < inputs_.size(); ++i) {
    if (!gst_element_link(inputs_[i - 1], inputs_[i])) {
      return fail(rtc_error_text(RtcErrorKind::Internal, "the send branch could not be linked"));
    }
  }
  // This codec is only the starting point; apply_section() replaces it when the negotiated section
  // asks for another.
  auto stage = make_stage(default_send_codec(kind_));
  if (!stage) return fail(std::move(stage.error()));
  GstPad* source = gst_element_get_static_pad(inputs_.back(), "src");
  GstPad* input = (*stage)->input();
  const bool linked = gst_pad_link(source, input) == GST_PAD_LINK_OK;
  gst_object_unref(input);
  gst_object_unref(source);
  // make_stage() takes the mutex itself, so it can be locked only from here on.
  std::lock_guard lock(mutex_);
  stage_ = std::move(*stage);
  if (!linked) {
    return fail(rtc_error_text(RtcErrorKind::Internal, "the send branch could not be linked"));
  }
  if (video) {
    video_input_ = std::make_unique<VideoInput>(appsrc, cut_);
  } else {
    audio_input_ = std::make_unique<AudioInput>(appsrc, cut_);
  }
  return {};
}

// A stage of the codec with the branch's extensions, rate and frame counting; its output is
// held until it is linked to webrtcbin.
Result<std::unique_ptr<CodecStage>> SendBranch::make_stage(const SendCodec& codec) {
  auto stage = CodecStage::create(pipeline_, codec);
  if (!stage) return fail(std::move(stage.error()));
  // The first stage gets the default ids; a replacement keeps those in use now.
  const ExtensionIdMap ids = stage_ ? extension_ids() : default_extension_ids(kind_);
  set_payloader_extensions((*stage)->payloader(), ids);
  if (kind_ == MediaKind::Video) {
    GstPad* encoded = gst_element_get_static_pad((*stage)->encoder(), "src");
    // Each stage counts into the same meter, so the count goes on across a codec change. The meter
    // must outlive the stages that hold its address.
    gst_pad_add_probe(encoded, GST_PAD_PROBE_TYPE_BUFFER, count_encoded, &encoded_meter_, nullptr);
    gst_object_unref(encoded);
  }
  const auto [width, height] = frame_size();
  std::lock_guard lock(mutex_);
  // A cap of 0 means none was set, and the stage keeps its own rate.
  if (max_bitrate_bps_) (*stage)->set_max_bitrate(max_bitrate_bps_, width, height);
  // A stage made after cut() must stay silent too, so its drop is never lifted.
  if (cut_) drop_output(**stage);
  return stage;
}

// Replaces the whole set: the old extensions are cleared first, or their ids would stay beside the
// new ones. extensions_ keeps a reference to each new one, so that its id can be read and its mid
// set later. The mutex is taken here, so the caller must not hold it.
void SendBranch::set_payloader_extensions(GstElement* payloader, const ExtensionIdMap& ids) {
  std::lock_guard lock(mutex_);
  for (GstRTPHeaderExtension* extension : extensions_) gst_object_unref(extension);
  extensions_.clear();
  g_signal_emit_by_name(payloader, "clear-extensions");
  for (const auto& [uri, id] : ids) {
    GstRTPHeaderExtension* extension = gst_rtp_header_extension_create_from_uri(uri.c_str());
    // A URI that GStreamer has no extension for is skipped, and extension_ids() then leaves it out
    // as well.
    if (!extension) continue;
    gst_rtp_header_extension_set_id(extension, static_cast<guint>(id));
    g_signal_emit_by_name(payloader, "add-extension", extension);
    extensions_.push_back(extension);
  }
}

// The caller owns the returned caps and must not hold the mutex.
GstCaps* SendBranch::preferences() const {
  std::lock_guard lock(mutex_);
  return codec_preferences(kind_, stage_->codec(), extensions_);
}

Result<void> SendBranch::link(const BranchPlace& place) {
  GstCaps* caps = preferences();
  GstPadTemplate* templ =
      gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(webrtc_), "sink_%u");
  // webrtcbin answers the request with a pad that has a transceiver, which the caps describe.
  webrtc_pad_ = gst_element_request_pad(webrtc_, templ, nullptr, caps);
  if (!webrtc_pad_) {
    gst_caps_unref(caps);
    return fail(rtc_error_text(RtcErrorKind::InvalidState, "No transceiver could be added"));
  }
  // Reading the property gives a reference, which is kept until the destructor releases it.
  g_object_get(webrtc_pad_, "transceiver", &transceiver_, nullptr);
  g_object_set(transceiver_, "direction", place.direction, "codec-preferences", caps, nullptr);
  gst_caps_unref(caps);
  // Not every webrtcbin has this pad property, and setting one that does not exist raises a
  // warning.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(webrtc_pad_), "msid")) {
    g_object_set(webrtc_pad_, "msid", stream_id_.c_str(), nullptr);
  }
  std::lock_guard lock(mutex_);
  // Its output is dropped until connect().
  hold_probe_ = drop_output(*stage_);
  // The elements start only with the drop in place. A buffer pushed on the unlinked output would
  // otherwise come back as not linked and stop the source's streaming thread.
  for (GstElement* element : inputs_) gst_element_sync_state_with_parent(element);
  stage_->sync_state();
  return {};
}

void SendBranch::connect() {
  std::lock_guard lock(mutex_);
  // Kept for later swaps: once this is set, swap_before_frame() links a new stage's output itself;
  // before that, linking is left to this call.
  connected_ = true;
  link_output(*stage_);
}

// With the mutex held: the stage's output into webrtcbin once nothing else is linked there.
void SendBranch::link_output(CodecStage& stage) {
  // A hold of 0 means that the output is already linked.
  if (!hold_probe_ || &stage != stage_.get()) return;
  GstPad* output = stage.output();
  // The link fails while another stage's output still occupies the pad; the hold then stays, and a
  // later call can try again. The hold is lifted only after linking, so no buffer meets an
  // unlinked output.
  if (gst_pad_link(output, webrtc_pad_) == GST_PAD_LINK_OK) {
    gst_pad_remove_probe(output, hold_probe_);
    hold_probe_ = 0;
  }
  gst_object_unref(output);
}

// The new stage takes over the stream of the one it replaces (ssrc, sequence, timestamps), so
// the other side sees one stream change its payload type. The stage's source is relinked in
// its own streaming thread just before the next frame passes, and sends the new stage its
// stream-start, caps and segment ahead of that frame. (An idle probe can relink while that
// thread is still handing one of them to the old stage; the source then counts it as
// delivered and the new encoder never gets its caps.)
void SendBranch::use_codec(const SendCodec& codec) {
  auto stage = make_stage(codec);
  if (!stage) return;  // the codec it has stays
  GstElement* payloader = (*stage)->payloader();
  bool start_swap = false;
  {
    std::lock_guard lock(mutex_);
    // The sequence goes on where the old stage ends, which is known only at the swap.
    const StreamNumbers numbers = numbers_of(stage_->payloader());
    g_object_set(payloader, "ssrc", numbers.ssrc, "timestamp-offset", numbers.timestamp_offset,
                 nullptr);
    // The old stage keeps its own hold, if any, until it goes.
    hold_probe_ = drop_output(**stage);
    // The old stage keeps encoding until the swap, so it is set aside here and not destroyed.
    retired_.push_back(std::move(stage_));
    stage_ = std::move(*stage);
    // One probe serves any number of changes. If A gives way to B and then to C before a frame
    // passes, A and B are both retired, the one probe links C, and the sequence goes on from A,
    // the stage the source was feeding.
    start_swap = !swap_pending_;
    swap_pending_ = true;
  }
  if (!start_swap) return;
  GstPad* source = gst_element_get_static_pad(inputs_.back(), "src");
  const auto before_frames = static_cast<GstPadProbeType>(
      GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);
  const gulong probe = gst_pad_add_probe(source, before_frames, swap_before_frame, this, nullptr);
  gst_object_unref(source);
  std::lock_guard lock(mutex_);
  // The swap may already have run before this lock is taken. The probe has then removed itself,
  // and its id must not be kept.
  if (swap_pending_) swap_probe_ = probe;  // still to come
}

// Runs in the source's streaming thread with the next frame waiting, so nothing else flows while
// the stages change places. Removing the probe on return lets that frame go on into the new stage
// and makes the swap happen once.
GstPadProbeReturn SendBranch::swap_before_frame(GstPad* source, GstPadProbeInfo*, gpointer data) {
  auto& branch = *static_cast<SendBranch*>(data);
  std::lock_guard lock(branch.mutex_);
  if (GstPad* old = gst_pad_get_peer(source)) {
    gst_pad_unlink(source, old);
    // The old stage has sent all it will: a number it used again would be refused by SRTP as
    // a replay, and the whole transport would stop.
    if (const CodecStage* sending = branch.retired_stage_fed_by(old)) {
      const StreamNumbers numbers = numbers_of(sending->payloader());
      // The offset is the number after the last one sent: 1200 gives 1201, and 65535 wraps to 0.
      // The payloader takes it up when it starts, so it is set before sync_state().
      g_object_set(branch.stage_->payloader(), "seqnum-offset",
                   static_cast<int>((numbers.seqnum + 1) & 0xffff), nullptr);
    }
    gst_object_unref(old);
  }
  // webrtcbin's pad accepts one peer, so the old outputs must be off it before link_output() can
  // succeed.
  for (const auto& retired : branch.retired_) unlink_output(*retired);
  branch.retired_.clear();
  GstPad* input = branch.stage_->input();
  gst_pad_link(source, input);
  gst_object_unref(input);
  branch.stage_->sync_state();
  // Before connect() the new output stays held and unlinked.
  if (branch.connected_) branch.link_output(*branch.stage_);
  branch.swap_pending_ = false;
  branch.swap_probe_ = 0;
  return GST_PAD_PROBE_REMOVE;
}

// With the mutex held: the replaced stage whose input is `input`.
const CodecStage* SendBranch::retired_stage_fed_by(GstPad* input) const {
  for (const auto& retired : retired_) {
    GstPad* pad = retired->input();
    // The reference can go at once, since only the address is compared afterwards.
    gst_object_unref(pad);
    if (pad == input) return retired.get();
  }
  return nullptr;
}

// The inputs stop first: once the source's thread has ended, no frame and no swap can touch the
// stages released below. The elements leave the bin last, already in the null state that removal
// needs.
SendBranch::~SendBranch() {
  for (GstElement* element : inputs_) gst_element_set_state(element, GST_STATE_NULL);
  {
    std::lock_guard lock(mutex_);
    // A swap still waiting for a frame holds a pointer to this branch in its probe, so the probe
    // has to go with it.
    if (swap_pending_ && swap_probe_) {
      GstPad* source = gst_element_get_static_pad(inputs_.back(), "src");
      gst_pad_remove_probe(source, swap_probe_);
      gst_object_unref(source);
    }
    retired_.clear();
    stage_.reset();
  }
  if (webrtc_pad_) {
    // Releasing gives the pad back to webrtcbin; the reference from the request is separate and is
    // dropped after it.
    gst_element_release_request_pad(webrtc_, webrtc_pad_);
    gst_object_unref(webrtc_pad_);
  }
  for (GstElement* element : inputs_) {
    gst_bin_remove(GST_BIN(pipeline_), element);
    gst_object_unref(element);
  }
  for (GstRTPHeaderExtension* extension : extensions_) gst_object_unref(extension);
  if (transceiver_) gst_object_unref(transceiver_);
  gst_object_unref(webrtc_);
  gst_object_unref(pipeline_);
}

// The meter is a sink of its own, so it also counts frames that the input drops. A track whose
// kind has no input here is ignored.
void SendBranch::attach(MediaTrack& track) {
  if (auto* video = dynamic_cast<VideoTrack*>(&track); video && video_input_) {
    video->add_sink(&video_source_meter_);
    video->add_sink(video_input_.get());
  } else if (auto* audio = dynamic_cast<AudioTrack*>(&track); audio && audio_input_) {
    audio->add_sink(&source_meter_);
    audio->add_sink(audio_input_.get());
  }
}

// The track was given plain pointers into this branch, so an attached track must be detached
// before the branch is destroyed.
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
  // Only the first call goes on; a second would add more probes to the same outputs.
  if (cut_.exchange(true)) return;
  std::lock_guard lock(mutex_);
  drop_output(*stage_);
  // Until a pending swap runs, a retired stage is the one still sending.
  for (const auto& retired : retired_) drop_output(*retired);
}

// Reads the mid and the extension ids from the section, chooses a codec from `codecs`, and changes
// only what differs from the present state. A new encoder or profile needs a new stage, while a
// new payload number or new ids are set on the payloader in place.
void SendBranch::apply_section(std::string_view section, std::string_view codecs) {
  ExtensionIdMap ids;
  std::optional<std::string> mid;
  const ExtensionIdMap known = default_extension_ids(kind_);
  for (std::string_view line : calls::sdp_lines(section)) {
    if (line.starts_with("a=mid:")) mid = std::string(line.substr(6));
    if (line.starts_with("a=extmap:")) {
      const std::string_view rest = line.substr(9);
      const std::size_t space = rest.find(' ');
      if (space == std::string_view::npos) continue;
      // For "3/sendonly urn:x y" the space is at 10, so the URI is the five characters from 11,
      // "urn:x". The id ends at the slash, at 1, and is 3; without a slash it ends at the space.
      const std::string_view uri = rest.substr(space + 1, rest.find(' ', space + 1) - space - 1);
      auto id = decimal(rest.substr(0, std::min(space, rest.find('/'))));
      // Only extensions from the branch's default set are taken up; others in the section are
      // passed over.
      if (id && known.contains(uri)) ids.emplace(std::string(uri), *id);
    }
  }
  const std::optional<SendCodec> chosen = sendable_codec(kind_, codecs);
  const SendCodec current = codec();
  // Set before the early return below, so that a section which changes nothing else still gives
  // its mid.
  if (mid) apply_mid(*mid);
  const bool new_codec = chosen && (chosen->encoder != current.encoder ||
                                    chosen->profile_level_id != current.profile_level_id);
  const bool new_payload = chosen && chosen->payload != current.payload;
  // The whole sets are compared, so an extension that the section leaves out counts as a change
  // and is removed.
  const bool new_ids = ids != extension_ids();
  if (!new_codec && !new_payload && !new_ids) return;
  // Only new numbers renegotiate the payloader's caps: webrtcbin then keeps the caps the
  // payloader sent it, whose mid the payloader refuses to find a second time.
  if (new_codec) {
    // The ids go first, because make_stage() copies the ones in use to the new payloader.
    if (new_ids) set_payloader_extensions(stage_payloader(), ids);
    use_codec(*chosen);
  } else {
    GstElement* payloader = stage_payloader();
    // The lock has a scope of its own because set_payloader_extensions() takes the same mutex.
    if (new_payload) {
      std::lock_guard lock(mutex_);
      stage_->set_payload(chosen->payload);
    }
    if (new_ids) set_payloader_extensions(payloader, ids);
  }
  // New extension objects may have replaced the earlier ones, and those carry no mid until it is
  // set again.
  if (mid) apply_mid(*mid);
  GstCaps* caps = preferences();
  g_object_set(transceiver_, "codec-preferences", caps, nullptr);
  gst_caps_unref(caps);
  GstPad* source = gst_element_get_static_pad(stage_payloader(), "src");
  // Makes the payloader negotiate its caps again before its next buffer, so that they carry the
  // new numbers.
  gst_pad_mark_reconfigure(source);
  gst_object_unref(source);
}

// The pointer is borrowed from the stage and is good only while that stage exists.
GstElement* SendBranch::stage_payloader() const {
  std::lock_guard lock(mutex_);
  return stage_->payloader();
}

SendCodec SendBranch::codec() const {
  std::lock_guard lock(mutex_);
  return stage_->codec();
}

// Does nothing when the mid extension is not among those in use.
void SendBranch::apply_mid(const std::string& mid) {
  std::lock_guard lock(mutex_);
  for (GstRTPHeaderExtension* extension : extensions_) {
    if (calls::kSdesMidUri == gst_rtp_header_extension_get_uri(extension)) {
      g_object_set(extension, "mid", mid.c_str(), nullptr);
    }
  }
}

// Read back from the extension objects themselves, so these are the ids the payloader writes.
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
  GstElement* payloader = stage_payloader();
  // The property holds this value while the payloader is to choose an ssrc itself; the one it
  // chose is then read from its statistics.
  guint configured = G_MAXUINT;
  g_object_get(payloader, "ssrc", &configured, nullptr);
  // A stage swapped in is given the ssrc before it starts.
  return configured != G_MAXUINT ? configured : numbers_of(payloader).ssrc;
}

// Uses the caps last set on the appsrc, so the size is 0 by 0 before the first video frame, and
// for audio, whose caps have no such fields.
std::pair<int, int> SendBranch::frame_size() const {
  int width = 0;
  int height = 0;
  if (GstCaps* caps = gst_app_src_get_caps(GST_APP_SRC(inputs_.front()))) {
    const GstStructure* size = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(size, "width", &width);
    gst_structure_get_int(size, "height", &height);
    gst_caps_unref(caps);
  }
  return {width, height};
}

void SendBranch::set_max_bitrate(std::uint64_t max_bitrate_bps) {
  const auto [width, height] = frame_size();
  std::lock_guard lock(mutex_);
  // Kept so that make_stage() can give the same cap to a stage that replaces this one.
  max_bitrate_bps_ = max_bitrate_bps;
  stage_->set_max_bitrate(max_bitrate_bps, width, height);
}

}  // namespace ruvovi::rtc
