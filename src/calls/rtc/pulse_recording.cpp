/*
 * Records the default source through a PulseAudio stream and hands the samples to a callback. open
 * connects the stream corked, start uncorks it, and from then until close the mainloop thread
 * drains it in read_available. open, start and close take the mainloop's lock, so they must not be
 * called from the mainloop thread, which holds that lock while it runs callbacks.
 */
#include "calls/rtc/pulse_recording.hpp"

#include <chrono>
#include <thread>
#include <vector>

namespace ruvovi::rtc {
namespace {

constexpr auto kReadyWait = std::chrono::seconds(5);
// 48000 / 100 is 480 samples of two bytes each, so 960 bytes.
constexpr std::uint32_t kFragmentBytes = PulseRecording::kRate / 100 * 2;  // 10 ms

// Waits, with the loop's lock held, until `done` or the deadline.
template <class Done>
bool wait_locked(pa_threaded_mainloop* loop, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kReadyWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The stream's state advances on the mainloop thread, which needs the lock; without this
    // release the condition could not change before the deadline. `done` itself is evaluated with
    // the lock held.
    pa_threaded_mainloop_unlock(loop);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pa_threaded_mainloop_lock(loop);
  }
  return true;
}

}  // namespace

PulseRecording::~PulseRecording() { close(); }

bool PulseRecording::open(pa_threaded_mainloop* loop, pa_context* context, Samples samples) {
  // A second open keeps the existing stream and callback and ignores the new arguments.
  if (stream_) return true;
  loop_ = loop;
  samples_ = std::move(samples);
  const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
  pa_threaded_mainloop_lock(loop_);
  stream_ = pa_stream_new(context, "Microphone", &spec, nullptr);
  if (!stream_) {
    pa_threaded_mainloop_unlock(loop_);
    return false;
  }
  pa_stream_set_read_callback(stream_, on_readable, this);
  pa_buffer_attr attributes{};
  // The value -1 leaves a field to the server. For recording, the fragment size is what sets how
  // much arrives at a time.
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = static_cast<std::uint32_t>(-1);
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = static_cast<std::uint32_t>(-1);
  attributes.fragsize = kFragmentBytes;
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
  // The wait also ends when the stream fails, so a refused connection need not take the full five
  // seconds. The check after it tells ready from failed.
  bool ready = pa_stream_connect_record(stream_, nullptr, &attributes, flags) == 0 &&
               wait_locked(loop_, [this] {
                 const pa_stream_state_t state = pa_stream_get_state(stream_);
                 return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
               });
  ready = ready && pa_stream_get_state(stream_) == PA_STREAM_READY;
  pa_threaded_mainloop_unlock(loop_);
  // close takes the lock itself, so it runs after the unlock above.
  if (!ready) close();
  return ready;
}

bool PulseRecording::start() {
  if (!stream_) return false;
  if (started_) return true;
  pa_threaded_mainloop_lock(loop_);
  pa_operation* uncork = pa_stream_cork(stream_, 0, nullptr, nullptr);
  const bool done = uncork && wait_locked(loop_, [uncork] {
                      return pa_operation_get_state(uncork) != PA_OPERATION_RUNNING;
                    });
  if (uncork) pa_operation_unref(uncork);
  // An operation also stops running when it is cancelled, for example because the stream died, so
  // the stream's own state is checked too.
  started_ = done && pa_stream_get_state(stream_) == PA_STREAM_READY;
  pa_threaded_mainloop_unlock(loop_);
  return started_;
}

void PulseRecording::close() {
  if (!stream_) return;
  pa_threaded_mainloop_lock(loop_);
  // Callbacks run with the lock held, so once we have it none is in progress, and clearing the
  // callback prevents another. That is why samples_ can be reset after the unlock.
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
  pa_threaded_mainloop_unlock(loop_);
  started_ = false;
  samples_ = nullptr;
}

void PulseRecording::on_readable(pa_stream*, std::size_t, void* self) {
  static_cast<PulseRecording*>(self)->read_available();
}

// A hole in the stream is heard as silence of its length.
void PulseRecording::read_available() {
  while (pa_stream_readable_size(stream_) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Zero bytes means the buffer is empty, and then there is nothing to drop. Null data with a
    // size is a hole.
    if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
    const std::size_t count = bytes / sizeof(std::int16_t);
    if (data) {
      samples_({static_cast<const std::int16_t*>(data), count});
    } else {
      const std::vector<std::int16_t> silence(count, 0);
      samples_(silence);
    }
    // The peeked data is valid only until this call, so the callback must be done with it. Without
    // the drop, the next peek would return the same fragment.
    pa_stream_drop(stream_);
  }
}

}  // namespace ruvovi::rtc
