#pragma once
// A GstPromise whose answer reaches one function exactly once: with the reply structure, or
// with nullptr when webrtcbin drops the promise without answering.
#include <gst/gst.h>

#include <functional>
#include <string>

namespace ruvovi::rtc {

using PromiseAnswer = std::function<void(const GstStructure* reply, bool answered)>;

GstPromise* make_promise(PromiseAnswer answer);

// The GError of a failed reply, or nullptr.
const GError* promise_error(const GstStructure* reply);

// A webrtcbin failure as the one RtcError text.
std::string webrtc_error_text(const GError* error);

}  // namespace ruvovi::rtc
