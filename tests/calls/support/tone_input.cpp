#include "support/tone_input.hpp"

#include "support/pactl.hpp"

namespace ruvovi::testing {

ToneInput::ToneInput() {
  loaded_ = pactl(
      {"load-module", "module-sine", "sink=calls_null", "frequency=" + std::to_string(kHertz)});
  if (loaded_)
    loaded_ = pactl({"load-module", "module-remap-source", "source_name=calls_tone",
                     "master=calls_null.monitor"});
  if (loaded_) loaded_ = pactl({"set-default-source", "calls_tone"});
}

ToneInput::~ToneInput() {
  // Whatever part was loaded goes; a module not loaded makes pactl fail, which is fine here.
  (void)pactl({"unload-module", "module-remap-source"});
  (void)pactl({"unload-module", "module-sine"});
}

}  // namespace ruvovi::testing
