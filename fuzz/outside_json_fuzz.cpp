// JSON from a page, an engine or a second launch: parsed, then copied, dumped and
// destroyed the way the host does with what it accepted; written without building
// the value, the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/outside_json.hpp"
#include "core/sorted_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = ruvovi::parse_outside_json(text);
  // The shortcut that writes without building the value writes the same text.
  if (ruvovi::sorted_json_text(text) !=
      (parsed ? std::optional(ruvovi::json_text(*parsed)) : std::nullopt))
    __builtin_trap();
  if (!parsed) return 0;
  ruvovi::Json copy = *parsed;
  const std::string dumped = copy.dump(-1, ' ', false, ruvovi::Json::error_handler_t::replace);
  auto again = ruvovi::parse_outside_json(dumped);
  if (!again) __builtin_trap();  // what was accepted and written back must read again
  return 0;
}
