#pragma once
// A sine played into the test namespace's null sink and offered as the default input, through
// a remap over the sink's monitor (PulseAudio's own sine source stalls a recording stream
// after a second or so). Unloaded again when destroyed.
#include <string>

#include "core/result.hpp"

namespace ruvovi::testing {

class ToneInput {
 public:
  static constexpr int kHertz = 440;

  ToneInput();
  ~ToneInput();
  ToneInput(const ToneInput&) = delete;
  ToneInput& operator=(const ToneInput&) = delete;

  // Empty when the tone is loaded, else why it is not.
  const Result<void>& loaded() const { return loaded_; }

 private:
  Result<void> loaded_;
};

}  // namespace ruvovi::testing
