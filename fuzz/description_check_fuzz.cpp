// Descriptions and candidates of any bytes, checked before they would reach
// webrtcbin: accepted or refused with a text, and the mids of the sections read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calls/rtc/description_check.hpp"

using namespace ruvovi::rtc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto checked = check_session_description(text); !checked && checked.error().empty()) {
    __builtin_trap();
  }
  (void)check_candidate(text);
  (void)media_section_mids(text);
  return 0;
}
