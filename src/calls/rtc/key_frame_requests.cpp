#include "calls/rtc/key_frame_requests.hpp"

#include <gst/video/video.h>

#include <atomic>
#include <cstdint>

namespace ruvovi::rtc {
namespace {

constexpr std::int64_t kAskAgainUs = G_USEC_PER_SEC;

}  // namespace

// Shared with the pad's probe, which may still run while the owner goes.
struct KeyFrameRequests::Watch {
  explicit Watch(GstPad* depayloaded) : pad(GST_PAD(gst_object_ref(depayloaded))) {}
  ~Watch() { gst_object_unref(pad); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  void ask(std::int64_t now_us) {
    asked_us = now_us;
    gst_pad_send_event(pad,
                       gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
  }

  GstPad* pad;
  std::atomic<bool> awaiting{false};
  std::atomic<std::int64_t> asked_us{0};
};

GstPadProbeReturn KeyFrameRequests::on_buffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto& watch = **static_cast<std::shared_ptr<Watch>*>(data);
  if (!watch.awaiting) return GST_PAD_PROBE_OK;
  if (!GST_BUFFER_FLAG_IS_SET(GST_PAD_PROBE_INFO_BUFFER(info), GST_BUFFER_FLAG_DELTA_UNIT)) {
    watch.awaiting = false;
    return GST_PAD_PROBE_OK;
  }
  const std::int64_t now_us = g_get_monotonic_time();
  if (now_us - watch.asked_us >= kAskAgainUs) watch.ask(now_us);
  return GST_PAD_PROBE_OK;
}

KeyFrameRequests::KeyFrameRequests(GstPad* depayloaded)
    : watch_(std::make_shared<Watch>(depayloaded)) {
  probe_ = gst_pad_add_probe(
      depayloaded, GST_PAD_PROBE_TYPE_BUFFER, on_buffer, new std::shared_ptr<Watch>(watch_),
      [](gpointer data) { delete static_cast<std::shared_ptr<Watch>*>(data); });
}

KeyFrameRequests::~KeyFrameRequests() { gst_pad_remove_probe(watch_->pad, probe_); }

void KeyFrameRequests::start() {
  watch_->awaiting = true;
  watch_->ask(g_get_monotonic_time());
}

}  // namespace ruvovi::rtc
