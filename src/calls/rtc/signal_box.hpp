#pragma once
// Callbacks that GLib signal handlers reach through a shared box, so a handler still running
// on a GStreamer thread keeps them alive after they are disconnected.
#include <glib-object.h>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace ruvovi::rtc {

// One replaceable callback. An emission that copied it just before clear() may still run it
// once; callers guard against that with their own flags.
template <class... A>
class CallbackSlot {
 public:
  void set(std::function<void(A...)> fn) {
    std::lock_guard lock(mutex_);
    fn_ = std::move(fn);
  }
  void clear() { set(nullptr); }
  void operator()(A... args) const {
    std::function<void(A...)> fn;
    {
      std::lock_guard lock(mutex_);
      fn = fn_;
    }
    if (fn) fn(std::forward<A>(args)...);
  }

 private:
  mutable std::mutex mutex_;
  std::function<void(A...)> fn_;
};

// Connects `handler` with a new reference to `target` as its data; the reference goes when
// GLib drops the connection (after any emission in flight).
template <class T>
gulong connect_shared(gpointer instance, const char* signal, GCallback handler,
                      const std::shared_ptr<T>& target) {
  return g_signal_connect_data(
      instance, signal, handler, new std::shared_ptr<T>(target),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<T>*>(data); },
      GConnectFlags{});
}

// Drops every connection of `handler` on `instance`.
inline void disconnect_handler(gpointer instance, GCallback handler) {
  g_signal_handlers_disconnect_matched(instance, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(handler), nullptr);
}

template <class T>
T& unbox(gpointer data) {
  return **static_cast<std::shared_ptr<T>*>(data);
}

}  // namespace ruvovi::rtc
