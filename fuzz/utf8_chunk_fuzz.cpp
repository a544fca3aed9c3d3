// Terminal output cut into reads at places the input chooses: every piece of text
// given out is valid UTF-8, at most a cut character waits in the carry, and the
// piece goes into its event as the JSON library writes that string.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/json_string.hpp"
#include "core/text.hpp"
#include "desktop/terminal/decode_utf8_chunk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte is the read size.
  const std::size_t read_size = data[0] % 16 + 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string carry;
  while (!rest.empty()) {
    const auto piece = rest.substr(0, read_size);
    rest.remove_prefix(piece.size());
    const std::string text = ruvovi::terminal::decode_utf8_chunk(carry, piece);
    if (!ruvovi::is_valid_utf8(text)) __builtin_trap();
    if (carry.size() > 3) __builtin_trap();
    std::string written;
    ruvovi::append_json_string(written, text);
    if (written != ruvovi::Json(text).dump()) __builtin_trap();
  }
  return 0;
}
