#pragma once
// A record stream on a sound-server connection: the default source as 48 kHz mono 16-bit
// samples, which the server converts to, handed on in whatever sizes the source gives them.
// Some sources deliver seconds at once; nothing here waits on the source or drops a burst.
#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <span>

namespace ruvovi::rtc {

class PulseRecording {
 public:
  static constexpr int kRate = 48000;
  // On the connection's mainloop thread, with its lock held.
  using Samples = std::function<void(std::span<const std::int16_t>)>;

  PulseRecording() = default;
  ~PulseRecording();
  PulseRecording(const PulseRecording&) = delete;
  PulseRecording& operator=(const PulseRecording&) = delete;

  // Connects a corked stream and waits until it is ready; false when it cannot be.
  bool open(pa_threaded_mainloop* loop, pa_context* context, Samples samples);
  // Uncorks: samples flow from now on.
  bool start();
  // Disconnects; no sample is handed on once this returns.
  void close();
  bool opened() const { return stream_ != nullptr; }
  bool started() const { return started_; }

 private:
  static void on_readable(pa_stream* stream, std::size_t bytes, void* self);
  void read_available();

  pa_threaded_mainloop* loop_ = nullptr;
  pa_stream* stream_ = nullptr;
  Samples samples_;
  bool started_ = false;
};

}  // namespace ruvovi::rtc
