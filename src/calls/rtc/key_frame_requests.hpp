#pragma once
// Key frame requests of one received video stream (rtc/ only).
#include <gst/gst.h>

#include <memory>

namespace ruvovi::rtc {

// Asks the sender for a key frame and asks again, once a second, until one is depayloaded: a
// request can be lost, or dropped by a forwarding unit that has just asked the source itself,
// and until the source's key frame comes its frames decode against another's picture.
class KeyFrameRequests {
 public:
  // `depayloaded` is the depayloader's output pad; requests go upstream from it.
  explicit KeyFrameRequests(GstPad* depayloaded);
  ~KeyFrameRequests();
  KeyFrameRequests(const KeyFrameRequests&) = delete;
  KeyFrameRequests& operator=(const KeyFrameRequests&) = delete;

  void start();

 private:
  struct Watch;
  static GstPadProbeReturn on_buffer(GstPad* pad, GstPadProbeInfo* info, gpointer data);

  std::shared_ptr<Watch> watch_;
  gulong probe_ = 0;
};

}  // namespace ruvovi::rtc
