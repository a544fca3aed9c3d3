#include "calls/rtc/gst_promise.hpp"

#include <gst/webrtc/webrtc.h>

#include <algorithm>

#include "calls/rtc/rtc_error.hpp"

namespace ruvovi::rtc {
namespace {

struct PromiseBox {
  PromiseAnswer answer;
  bool called = false;
};

void on_change(GstPromise* promise, gpointer data) {
  auto* box = static_cast<PromiseBox*>(data);
  box->called = true;
  const bool answered = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
  box->answer(answered ? gst_promise_get_reply(promise) : nullptr, answered);
}

void on_free(gpointer data) {
  auto* box = static_cast<PromiseBox*>(data);
  if (!box->called) box->answer(nullptr, false);
  delete box;
}

}  // namespace

GstPromise* make_promise(PromiseAnswer answer) {
  return gst_promise_new_with_change_func(on_change, new PromiseBox{std::move(answer)}, on_free);
}

GstPromise* PendingPromises::make(PromiseAnswer answer) {
  auto made = std::make_shared<GstPromise*>(nullptr);
  GstPromise* promise = make_promise([self = shared_from_this(), made, answer = std::move(answer)](
                                         const GstStructure* reply, bool answered) {
    self->forget(*made);
    answer(reply, answered);
  });
  *made = promise;
  std::lock_guard lock(mutex_);
  pending_.push_back(gst_promise_ref(promise));
  return promise;
}

void PendingPromises::forget(GstPromise* promise) {
  std::unique_lock lock(mutex_);
  auto it = std::find(pending_.begin(), pending_.end(), promise);
  if (it == pending_.end()) return;
  pending_.erase(it);
  lock.unlock();
  gst_promise_unref(promise);
}

void PendingPromises::interrupt_all() {
  std::vector<GstPromise*> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(pending_);
  }
  for (GstPromise* promise : taken) {
    gst_promise_interrupt(promise);
    gst_promise_unref(promise);
  }
}

const GError* promise_error(const GstStructure* reply) {
  if (!reply || !gst_structure_has_field(reply, "error")) return nullptr;
  const GValue* value = gst_structure_get_value(reply, "error");
  return G_VALUE_HOLDS(value, G_TYPE_ERROR) ? static_cast<const GError*>(g_value_get_boxed(value))
                                            : nullptr;
}

std::string webrtc_error_text(const GError* error) {
  // The 1.22 header declares the error quark without C linkage, so it is found by name.
  const bool invalid_state =
      error && error->domain == g_quark_from_static_string("gst-webrtc-error-quark") &&
      error->code == GST_WEBRTC_ERROR_INVALID_STATE;
  return rtc_error_text(invalid_state ? RtcErrorKind::InvalidState : RtcErrorKind::Internal,
                        error ? error->message : "");
}

}  // namespace ruvovi::rtc
