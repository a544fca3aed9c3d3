/*
 * Feeds received audio into a GStreamer mixer through one appsrc per input. A PlayoutInput
 * registers its Input and then listens to its track, whose frames reach push through on_frame.
 * Inputs and pipeline may come in either order: attach links the inputs already listed, and add
 * links at once when a mixer is present. One mutex guards the pipeline pointers, the list and each
 * listed input's source and timing, so no frame is pushed into a source that is being unlinked.
 */
#include "calls/rtc/playout_mixer.hpp"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <string>

namespace ruvovi::rtc {
namespace {

// Audio arriving further ahead of the clock than this is dropped, so playout never lags more.
constexpr GstClockTime kMostAhead = 200 * GST_MSECOND;

void unlink(GstElement* pipeline, GstElement* mixer, PlayoutMixer::Input& input) {
  if (!input.source) return;
  // The source's thread may wait inside the mixer's pad for room that only the other inputs
  // make; stopping it would wait for that thread for ever. Flushing the pad lets it return.
  gst_pad_send_event(input.mixer_pad, gst_event_new_flush_start());
  // The source has to reach the NULL state before the bin lets go of it, since an element must not
  // be disposed of while running.
  gst_element_set_state(input.source, GST_STATE_NULL);
  gst_bin_remove(GST_BIN(pipeline), input.source);
  gst_element_release_request_pad(mixer, input.mixer_pad);
  // Requesting the pad gave us a reference of our own, which releasing it does not drop. The
  // source belongs to the bin, so it needs no unref.
  gst_object_unref(input.mixer_pad);
  input.source = nullptr;
  input.mixer_pad = nullptr;
}

void set_format(PlayoutMixer::Input& input, const AudioFrame& frame) {
  // Caps are set only on a change. link zeroes both fields, so the first frame into a new source
  // always sets them.
  if (input.sample_rate == frame.sample_rate && input.channels == frame.channels) return;
  input.sample_rate = frame.sample_rate;
  input.channels = frame.channels;
  GstCaps* caps =
      gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                          "interleaved", "rate", G_TYPE_INT, frame.sample_rate, "channels",
                          G_TYPE_INT, static_cast<int>(frame.channels), nullptr);
  gst_app_src_set_caps(GST_APP_SRC(input.source), caps);
  gst_caps_unref(caps);
}

}  // namespace

void PlayoutMixer::attach(GstElement* pipeline, GstElement* mixer) {
  std::lock_guard lock(mutex_);
  pipeline_ = pipeline;
  mixer_ = mixer;
  for (Input* input : inputs_) link(*input);
}

void PlayoutMixer::detach() {
  std::lock_guard lock(mutex_);
  // The inputs stay listed, so a later attach gives each a new source.
  for (Input* input : inputs_) unlink(pipeline_, mixer_, *input);
  pipeline_ = nullptr;
  mixer_ = nullptr;
}

void PlayoutMixer::add(Input* input) {
  std::lock_guard lock(mutex_);
  inputs_.push_back(input);
  if (mixer_) link(*input);
}

void PlayoutMixer::remove(Input* input) {
  std::lock_guard lock(mutex_);
  std::erase(inputs_, input);
  if (mixer_) unlink(pipeline_, mixer_, *input);
}

void PlayoutMixer::link(Input& input) {
  input.source = gst_element_factory_make("appsrc", nullptr);
  if (!input.source) return;
  // push runs under the mutex, so a full queue must not block it. It also stamps the buffers
  // itself, hence no do-timestamp.
  g_object_set(input.source, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE,
               "block", FALSE, "max-bytes", guint64{48000 * 2 * 2}, nullptr);
  input.sample_rate = 0;
  input.channels = 0;
  input.next = GST_CLOCK_TIME_NONE;
  gst_bin_add(GST_BIN(pipeline_), input.source);
  input.mixer_pad = gst_element_request_pad_simple(mixer_, "sink_%u");
  GstPad* out = gst_element_get_static_pad(input.source, "src");
  gst_pad_link(out, input.mixer_pad);
  gst_object_unref(out);
  gst_element_sync_state_with_parent(input.source);
}

void PlayoutMixer::push(Input& input, const AudioFrame& frame) {
  std::lock_guard lock(mutex_);
  if (!input.source || frame.channels == 0 || frame.sample_rate <= 0) return;
  GstClock* clock = gst_element_get_clock(input.source);
  if (!clock) return;
  // Buffer times are running time, which is the clock's time less the element's base time.
  const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(input.source);
  gst_object_unref(clock);
  // Samples are interleaved: 960 of them in 2 channels at 48000 Hz are 480 per channel, or
  // 10,000,000 ns.
  const GstClockTime duration = gst_util_uint64_scale_int(frame.samples.size() / frame.channels,
                                                          GST_SECOND, frame.sample_rate);
  // Frames are laid end to end while the input keeps up. After a gap, with next at 990 ms and now
  // at 1000 ms, it restarts at 1000 ms.
  if (!GST_CLOCK_TIME_IS_VALID(input.next) || input.next < now) input.next = now;
  // A dropped frame leaves next as it was, so the clock catches up: with next at 1250 ms, frames
  // are dropped at 1000 ms and accepted again from 1050 ms.
  if (input.next > now + kMostAhead) return;
  set_format(input, frame);
  GstBuffer* buffer = gst_buffer_new_memdup(frame.samples.data(), frame.samples.size_bytes());
  GST_BUFFER_PTS(buffer) = input.next;
  GST_BUFFER_DURATION(buffer) = duration;
  input.next += duration;
  gst_app_src_push_buffer(GST_APP_SRC(input.source), buffer);
  if (input.counts) input.counts->add(frame.samples.size() / frame.channels, duration);
}

PlayoutInput::PlayoutInput(std::shared_ptr<PlayoutMixer> mixer, std::shared_ptr<AudioTrack> track,
                           std::shared_ptr<PlayoutCounts> counts)
    : mixer_(std::move(mixer)), track_(std::move(track)) {
  input_.counts = std::move(counts);
  mixer_->add(&input_);
  track_->add_sink(this);
}

PlayoutInput::~PlayoutInput() {
  // The reverse of construction: the sink comes off the track before the mixer forgets input_, to
  // which it holds a bare pointer.
  track_->remove_sink(this);
  mixer_->remove(&input_);
}

void PlayoutInput::on_frame(const AudioFrame& frame) { mixer_->push(input_, frame); }

}  // namespace ruvovi::rtc
