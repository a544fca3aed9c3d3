#include "calls/rtc/gstreamer_start.hpp"

#include <gst/gst.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

namespace ruvovi::rtc {
namespace {

// webrtcbin builds the ICE, DTLS, SRTP and SCTP elements itself; playout and recording go
// through PulseAudio; received media is depayloaded and decoded into application sinks, and
// senders encode VP8, VP9, H.264 and Opus.
constexpr std::array<std::string_view, 40> kElements = {
    "webrtcbin",    "nicesrc",      "nicesink",     "dtlssrtpenc",   "dtlssrtpdec", "srtpenc",
    "srtpdec",      "sctpenc",      "sctpdec",      "rtpbin",        "pulsesink",   "pulsesrc",
    "audiomixer",   "audiotestsrc", "audioconvert", "audioresample", "appsrc",      "appsink",
    "queue",        "fakesink",     "rtpvp8depay",  "vp8dec",        "rtpvp9depay", "vp9dec",
    "rtph264depay", "h264parse",    "openh264dec",  "rtpopusdepay",  "opusdec",     "videoconvert",
    "vp8enc",       "rtpvp8pay",    "vp9enc",       "rtpvp9pay",     "openh264enc", "rtph264pay",
    "capsfilter",   "capssetter",   "opusenc",      "rtpopuspay"};

Result<void> check_elements() {
  std::string missing;
  for (std::string_view name : kElements) {
    GstElementFactory* factory = gst_element_factory_find(std::string(name).c_str());
    if (factory) {
      gst_object_unref(factory);
      continue;
    }
    if (!missing.empty()) missing += ", ";
    missing += name;
  }
  if (!missing.empty()) return fail("missing GStreamer elements: " + missing);
  return {};
}

}  // namespace

Result<void> start_gstreamer() {
  static std::once_flag once;
  static Result<void> started;
  std::call_once(once, [] {
    // Element debug output can carry SDP and ICE credentials.
    if (!std::getenv("GST_DEBUG")) gst_debug_set_active(FALSE);
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      started = fail(std::string("GStreamer could not start: ") + (error ? error->message : ""));
      g_clear_error(&error);
      return;
    }
    if (!std::getenv("GST_DEBUG")) {
      gst_debug_set_active(FALSE);
      gst_debug_set_default_threshold(GST_LEVEL_NONE);
    }
    started = check_elements();
  });
  return started;
}

}  // namespace ruvovi::rtc
