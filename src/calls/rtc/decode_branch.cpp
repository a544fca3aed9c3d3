#include "calls/rtc/decode_branch.hpp"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <cstring>
#include <string>
#include <string_view>

namespace ruvovi::rtc {
namespace {

struct Decoder {
  std::string_view encoding;
  std::string_view media;
  std::string_view elements;
};

// A gap in the stream (lost packets, or a forwarding unit switching to another source) asks
// the sender for a key frame; VP8 and VP9 frames after the gap wait for it.
constexpr Decoder kDecoders[] = {
    {"VP8", "video", "rtpvp8depay request-keyframe=true wait-for-keyframe=true ! vp8dec"},
    {"VP9", "video", "rtpvp9depay request-keyframe=true wait-for-keyframe=true ! vp9dec"},
    {"H264", "video", "rtph264depay request-keyframe=true ! h264parse ! openh264dec"},
    {"OPUS", "audio", "rtpopusdepay ! opusdec"},
};

constexpr std::string_view kVideoOut =
    " ! videoconvert ! video/x-raw,format=I420 ! appsink name=out sync=false async=false";
constexpr std::string_view kAudioOut =
    " ! audioconvert ! audioresample ! "
    "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1 ! "
    "appsink name=out sync=false async=false";
constexpr int kAudioRate = 48000;
constexpr std::size_t kSamplesPer10Ms = kAudioRate / 100;

std::shared_ptr<I420Buffer> i420_copy(GstSample* sample) {
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return nullptr;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
    return nullptr;
  }
  auto buffer = I420Buffer::create(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
  std::uint8_t* planes[3] = {buffer->y(), buffer->u(), buffer->v()};
  const int widths[3] = {buffer->width(), buffer->chroma_width(), buffer->chroma_width()};
  const int heights[3] = {buffer->height(), buffer->chroma_height(), buffer->chroma_height()};
  for (int plane = 0; plane < 3; ++plane) {
    const auto* from = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
    for (int row = 0; row < heights[plane]; ++row) {
      std::memcpy(planes[plane] + row * widths[plane], from + row * stride, widths[plane]);
    }
  }
  gst_video_frame_unmap(&frame);
  return buffer;
}

GstFlowReturn on_video_sample(GstAppSink* appsink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(appsink);
  if (!sample) return GST_FLOW_OK;
  const GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(sample));
  if (auto buffer = i420_copy(sample)) {
    const std::int64_t timestamp_us =
        GST_CLOCK_TIME_IS_VALID(pts) ? static_cast<std::int64_t>(pts / GST_USECOND) : 0;
    (*static_cast<std::shared_ptr<VideoSource>*>(data))->push({std::move(buffer), timestamp_us});
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

GstFlowReturn on_audio_sample(GstAppSink* appsink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(appsink);
  if (!sample) return GST_FLOW_OK;
  GstMapInfo map;
  if (gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
    std::span samples(reinterpret_cast<const std::int16_t*>(map.data), map.size / 2);
    AudioSource& source = **static_cast<std::shared_ptr<AudioSource>*>(data);
    while (!samples.empty()) {
      const std::size_t count = std::min(samples.size(), kSamplesPer10Ms);
      source.push({samples.first(count), kAudioRate, 1});
      samples = samples.subspan(count);
    }
    gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

template <class Source>
void deliver_to(GstElement* bin, const std::shared_ptr<Source>& source,
                GstFlowReturn (*on_sample)(GstAppSink*, gpointer)) {
  GstElement* out = gst_bin_get_by_name(GST_BIN(bin), "out");
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = on_sample;
  gst_app_sink_set_callbacks(
      GST_APP_SINK(out), &callbacks, new std::shared_ptr<Source>(source),
      [](gpointer data) { delete static_cast<std::shared_ptr<Source>*>(data); });
  gst_object_unref(out);
}

GstElement* branch_for(GstPad* pad, const DecodedSink& sink) {
  const PadCodec codec = pad_codec(pad);
  const std::string& media = codec.media;
  const std::string& encoding = codec.encoding;
  for (const Decoder& decoder : kDecoders) {
    if (decoder.encoding != encoding || decoder.media != media) continue;
    if (media == "video" ? !sink.video : !sink.audio) break;
    const std::string description = "queue ! " + std::string(decoder.elements) +
                                    std::string(media == "video" ? kVideoOut : kAudioOut);
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    g_clear_error(&error);
    if (!bin) break;
    if (sink.video) {
      deliver_to(bin, sink.video, on_video_sample);
    } else {
      deliver_to(bin, sink.audio, on_audio_sample);
    }
    return bin;
  }
  GstElement* discard = gst_element_factory_make("fakesink", nullptr);
  g_object_set(discard, "sync", FALSE, "async", FALSE, nullptr);
  return discard;
}

}  // namespace

PadCodec pad_codec(GstPad* pad) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  PadCodec codec;
  if (caps && gst_caps_get_size(caps) > 0) {
    const GstStructure* structure = gst_caps_get_structure(caps, 0);
    if (const gchar* name = gst_structure_get_string(structure, "encoding-name"))
      codec.encoding = name;
    if (const gchar* kind = gst_structure_get_string(structure, "media")) codec.media = kind;
    gst_structure_get_int(structure, "payload", &codec.payload);
    gst_structure_get_int(structure, "clock-rate", &codec.clock_rate);
  }
  if (caps) gst_caps_unref(caps);
  for (char& c : codec.encoding) c = static_cast<char>(g_ascii_toupper(c));
  return codec;
}

void attach_decode_branch(GstElement* pipeline, GstPad* pad, const DecodedSink& sink) {
  GstElement* branch = branch_for(pad, sink);
  if (!branch) return;
  gst_bin_add(GST_BIN(pipeline), branch);
  GstPad* input = gst_element_get_static_pad(branch, "sink");
  gst_pad_link(pad, input);
  gst_object_unref(input);
  gst_element_sync_state_with_parent(branch);
}

}  // namespace ruvovi::rtc
