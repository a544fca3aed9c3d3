// JSON from a page, an engine or a second launch: parsed, then copied, dumped and
// destroyed the way the host does with what it accepted; written without building
// the value, the same text; written in ASCII alone, the same value; an object cut
// before its scalar tail, the same members as the text before it and the tail.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_string.hpp"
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
  std::string ascii;
  if (!ruvovi::append_ascii_json(ascii, dumped)) __builtin_trap();
  for (const char c : ascii) {
    if (static_cast<unsigned char>(c) >= 0x80) __builtin_trap();
  }
  auto same = ruvovi::parse_outside_json(ascii);
  if (!same || *same != *again) __builtin_trap();
  const std::size_t tail = ruvovi::scalar_tail_start(ascii);
  if (tail == std::string_view::npos) return 0;
  auto head = ruvovi::parse_outside_json(ascii.substr(0, tail) + "}");
  auto members = ruvovi::parse_outside_json("{" + ascii.substr(tail + 1));
  if (!head || !members || head->empty()) __builtin_trap();
  for (const auto& [name, value] : members->items()) {
    if (!value.is_primitive() || name == "__proto__" || head->contains(name)) __builtin_trap();
  }
  head->update(*members);
  if (*head != *same) __builtin_trap();
  return 0;
}
