/*
 * Loads PulseAudio modules through pactl until a source named calls_tone carries the sine and is
 * the default. Loading stops at the first failure, which loaded() then reports.
 */
#include "support/tone_input.hpp"

#include "support/pactl.hpp"

namespace ruvovi::testing {

ToneInput::ToneInput(const ToneSource& source) {
  const std::string frequency = "frequency=" + std::to_string(kHertz);
  const std::string rate = "rate=" + std::to_string(source.rate);
  if (source.own_module) {
    loaded_ =
        pactl({"load-module", "module-sine-source", "source_name=calls_tone", rate, frequency});
  } else {
    // The sink calls_null must exist beforehand. The remapped source reads that sink's monitor.
    loaded_ = pactl({"load-module", "module-sine", "sink=calls_null", frequency});
    if (loaded_)
      loaded_ = pactl({"load-module", "module-remap-source", "source_name=calls_tone",
                       "master=calls_null.monitor", std::string("format=") + source.format, rate,
                       "channels=" + std::to_string(source.channels)});
  }
  if (loaded_) loaded_ = pactl({"set-default-source", "calls_tone"});
}

// Unloading by name removes every instance of these modules, including ones loaded elsewhere.
ToneInput::~ToneInput() {
  // Whatever part was loaded goes; a module not loaded makes pactl fail, which is fine here.
  (void)pactl({"unload-module", "module-remap-source"});
  (void)pactl({"unload-module", "module-sine"});
  (void)pactl({"unload-module", "module-sine-source"});
}

}  // namespace ruvovi::testing
