/*
 * Builds one chain from encoder to payloader inside a given bin and adjusts it afterwards.
 * create() makes the elements for the codec's encoder kind, configures them and links them in the
 * order they were added, so elements_ is both the list of held references and the data path:
 * frames enter the first element and packets leave the last. The stage neither links its outer
 * pads nor starts itself, so sync_state() has to follow once the elements are in place. The bin is
 * kept as a bare pointer and must outlive the stage.
 */
#include "calls/rtc/send_codec_stage.hpp"

#include <string>

#include "calls/rtc/rtc_error.hpp"

namespace ruvovi::rtc {
namespace {

constexpr int kVideoStartBps = 800000;
constexpr int kOpusBps = 32000;
constexpr int kKeyframeDistance = 60;

// Realtime libvpx at a constant rate, dropping frames rather than overshooting a picture too
// rich for it; the benchmark encodes VP8 with the same settings.
void configure_vpx(GstElement* encoder, GstElement* payloader) {
  // The explicit 64-bit constant matters: g_object_set reads variable arguments by the property's
  // type, and deadline is a gint64. Zero lag frames means the encoder never waits for later
  // pictures before giving one out.
  g_object_set(encoder, "deadline", G_GINT64_CONSTANT(1), "cpu-used", 8, "end-usage", 1,
               "target-bitrate", kVideoStartBps, "lag-in-frames", 0, "keyframe-max-dist",
               kKeyframeDistance, "error-resilient", 1, "threads", 1, "dropframe-threshold", 30,
               nullptr);
  // Buffer sizes are in milliseconds of the target rate: at 800000 bit/s, 1000 ms holds 800000
  // bits, and the buffer starts at 500 ms, or 400000 bits.
  g_object_set(encoder, "buffer-size", 1000, "buffer-initial-size", 500, "buffer-optimal-size", 600,
               "undershoot", 100, "overshoot", 15, nullptr);
  g_object_set(payloader, "picture-id-mode", 2, nullptr);
}

// openh264 at a constant rate on one thread, skipping frames rather than overshooting. Every
// key frame carries the parameter sets, so a receiver that comes late decodes from the next.
void configure_h264(GstElement* encoder, GstElement* payloader) {
  // The guint casts match the property types, which the variable argument list can't check.
  g_object_set(encoder, "bitrate", guint(kVideoStartBps), "gop-size", guint(kKeyframeDistance),
               "multi-thread", guint(1), "enable-frame-skip", TRUE, nullptr);
  gst_util_set_object_arg(G_OBJECT(encoder), "rate-control", "bitrate");
  gst_util_set_object_arg(G_OBJECT(encoder), "complexity", "low");
  g_object_set(payloader, "config-interval", -1, nullptr);
  gst_util_set_object_arg(G_OBJECT(payloader), "aggregate-mode", "zero-latency");
}

void configure_opus(GstElement* encoder, GstElement*) {
  // At 32000 bit/s a 20 ms frame comes to about 80 bytes.
  g_object_set(encoder, "bitrate", kOpusBps, "frame-size", 20, nullptr);
  gst_util_set_object_arg(G_OBJECT(encoder), "audio-type", "voice");
}

// Returns a new reference, which the caller must release.
GstPad* pad_of(GstElement* element, const char* name) {
  return gst_element_get_static_pad(element, name);
}

}  // namespace

Result<std::unique_ptr<CodecStage>> CodecStage::create(GstElement* bin, const SendCodec& codec) {
  std::unique_ptr<CodecStage> stage(new CodecStage(bin, codec));
  // On failure the half-built stage is destroyed on return, and its destructor takes the elements
  // already added out of the bin.
  if (auto built = stage->build(); !built) return fail(std::move(built.error()));
  return stage;
}

GstElement* CodecStage::add(const char* factory) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (!element) return nullptr;
  // Sinking the floating reference makes this one the stage's own; the bin takes another. The
  // element therefore survives removal from the bin until the destructor drops it.
  elements_.push_back(GST_ELEMENT(gst_object_ref_sink(element)));
  gst_bin_add(GST_BIN(bin_), element);
  return element;
}

// The order of add() calls is the link order, and the encoder has to come first because the
// configure calls, input() and set_max_bitrate() reach it through elements_.front().
Result<void> CodecStage::build() {
  const auto missing = [](const char* factory) {
    return fail(rtc_error_text(RtcErrorKind::Internal,
                               std::string("missing GStreamer element ") + factory));
  };
  switch (codec_.encoder) {
    case EncoderKind::Vp8:
    case EncoderKind::Vp9: {
      const bool vp8 = codec_.encoder == EncoderKind::Vp8;
      const char* encoder = vp8 ? "vp8enc" : "vp9enc";
      const char* payloader = vp8 ? "rtpvp8pay" : "rtpvp9pay";
      if (!add(encoder)) return missing(encoder);
      if (!(payloader_ = add(payloader))) return missing(payloader);
      configure_vpx(elements_.front(), payloader_);
      break;
    }
    // The chain is encoder, profile filter, payloader, caps setter. With 42e01f the filter asks
    // the encoder for constrained-baseline; an id that maps to no profile, such as an empty one,
    // falls back to baseline.
    case EncoderKind::H264: {
      // The profile the negotiation agreed; the caps setter writes the agreed profile-level-id
      // where the payloader would write the one of the stream's parameter sets.
      const std::string profile(h264_encoder_profile(codec_.profile_level_id).value_or("baseline"));
      if (!add("openh264enc")) return missing("openh264enc");
      GstElement* profile_filter = add("capsfilter");
      if (!(payloader_ = add("rtph264pay"))) return missing("rtph264pay");
      GstElement* setter = add("capssetter");
      if (!profile_filter || !setter) return missing(profile_filter ? "capssetter" : "capsfilter");
      GstCaps* profile_caps =
          gst_caps_new_simple("video/x-h264", "profile", G_TYPE_STRING, profile.c_str(), nullptr);
      g_object_set(profile_filter, "caps", profile_caps, nullptr);
      gst_caps_unref(profile_caps);
      GstCaps* agreed = gst_caps_new_simple("application/x-rtp", "profile-level-id", G_TYPE_STRING,
                                            codec_.profile_level_id.c_str(), "packetization-mode",
                                            G_TYPE_STRING, "1", nullptr);
      // Only the two fields given are overwritten; the payloader's other caps fields pass through.
      g_object_set(setter, "caps", agreed, "join", FALSE, nullptr);
      gst_caps_unref(agreed);
      configure_h264(elements_.front(), payloader_);
      break;
    }
    case EncoderKind::Opus:
      if (!add("opusenc")) return missing("opusenc");
      if (!(payloader_ = add("rtpopuspay"))) return missing("rtpopuspay");
      configure_opus(elements_.front(), payloader_);
      break;
  }
  // An mtu of 1200 leaves room for the lower headers and encryption on a 1500-byte link. The
  // payloader is kept from creating header extensions by itself from the caps.
  g_object_set(payloader_, "pt", codec_.payload, "mtu", 1200, "auto-header-extension", FALSE,
               nullptr);
  for (std::size_t i = 1; i < elements_.size(); ++i) {
    if (!gst_element_link(elements_[i - 1], elements_[i])) {
      return fail(rtc_error_text(RtcErrorKind::Internal, "the send branch could not be linked"));
    }
  }
  return {};
}

CodecStage::~CodecStage() {
  // Every element is stopped before the first is removed, since an element must be in the NULL
  // state when its last reference goes.
  for (GstElement* element : elements_) gst_element_set_state(element, GST_STATE_NULL);
  for (GstElement* element : elements_) {
    gst_bin_remove(GST_BIN(bin_), element);
    gst_object_unref(element);
  }
}

GstPad* CodecStage::input() const { return pad_of(elements_.front(), "sink"); }

GstPad* CodecStage::output() const { return pad_of(elements_.back(), "src"); }

void CodecStage::sync_state() {
  // Elements added to a bin that is already running stay stopped until they are brought to its
  // state.
  for (GstElement* element : elements_) gst_element_sync_state_with_parent(element);
}

void CodecStage::set_payload(int payload) {
  // The stored codec changes together with the element, so codec() keeps reporting the number in
  // use.
  codec_.payload = payload;
  g_object_set(payloader_, "pt", payload, nullptr);
}

void CodecStage::set_max_bitrate(std::uint64_t max_bitrate_bps, int width, int height) {
  GstElement* encoder = elements_.front();
  const EncoderRate rate = encoder_rate(codec_.encoder, max_bitrate_bps, width, height);
  // The property name depends on the encoder, and the copy gives g_object_set a terminated string.
  // The casts below differ because openh264enc takes an unsigned rate and the others a signed one.
  const std::string property(rate.property);
  if (codec_.encoder == EncoderKind::Opus) {
    g_object_set(encoder, "bitrate", static_cast<int>(rate.value.value_or(kOpusBps)), nullptr);
  } else if (codec_.encoder == EncoderKind::H264) {
    g_object_set(encoder, property.c_str(), static_cast<guint>(*rate.value), nullptr);
  } else {
    g_object_set(encoder, property.c_str(), static_cast<int>(*rate.value), nullptr);
  }
}

}  // namespace ruvovi::rtc
