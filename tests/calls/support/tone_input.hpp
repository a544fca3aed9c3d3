#pragma once
// A 440 Hz sine offered as the default input, in one of the forms a sound server's sources
// come in: a source of its own (PulseAudio's sine source, float32 mono, which hands out its
// samples in bursts of about two seconds), or a sine played into a null sink whose monitor is
// remapped to the format, rate and channels asked for. Unloaded again when destroyed.
#include <ostream>
#include <string>

#include "core/result.hpp"

namespace ruvovi::testing {

struct ToneSource {
  const char* name;
  bool own_module = false;       // the sine source; only `rate` applies
  const char* format = "s16le";  // remapped monitor only
  int rate = 44100;
  int channels = 2;  // remapped monitor only
};

inline void PrintTo(const ToneSource& source, std::ostream* out) { *out << source.name; }

// The tests' usual input: the null sink's own monitor, s16 stereo 44.1 kHz, remapped.
inline constexpr ToneSource kRemappedMonitor{"RemappedMonitor"};

class ToneInput {
 public:
  static constexpr int kHertz = 440;

  explicit ToneInput(const ToneSource& source = kRemappedMonitor);
  ~ToneInput();
  ToneInput(const ToneInput&) = delete;
  ToneInput& operator=(const ToneInput&) = delete;

  // Empty when the tone is loaded, else why it is not.
  const Result<void>& loaded() const { return loaded_; }

 private:
  Result<void> loaded_;
};

}  // namespace ruvovi::testing
