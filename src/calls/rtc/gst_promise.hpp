#pragma once
// A GstPromise whose answer reaches one function exactly once: with the reply structure, or
// with nullptr when webrtcbin drops the promise without answering.
#include <gst/gst.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ruvovi::rtc {

using PromiseAnswer = std::function<void(const GstStructure* reply, bool answered)>;

GstPromise* make_promise(PromiseAnswer answer);

// The promises of one connection that are not answered yet. A promise that webrtcbin drops
// while it closes is interrupted here, so it is answered (not answered, that is) and freed
// without GStreamer's warning about a pending promise.
class PendingPromises : public std::enable_shared_from_this<PendingPromises> {
 public:
  GstPromise* make(PromiseAnswer answer);
  // Later replies to these promises are discarded.
  void interrupt_all();

 private:
  void forget(GstPromise* promise);

  std::mutex mutex_;
  std::vector<GstPromise*> pending_;  // one reference each
};

// The GError of a failed reply, or nullptr.
const GError* promise_error(const GstStructure* reply);

// A webrtcbin failure as the one RtcError text.
std::string webrtc_error_text(const GError* error);

}  // namespace ruvovi::rtc
