#include "desktop/terminal/decode_utf8_chunk.hpp"

#include "core/text.hpp"

namespace ruvovi::terminal {

std::string decode_utf8_chunk(std::string& carry, std::string_view bytes) {
  carry.append(bytes);
  const std::size_t valid = valid_utf8_prefix(carry);
  std::string text;
  if (valid == carry.size()) {
    text.swap(carry);
  } else if (is_cut_utf8_sequence(std::string_view(carry).substr(valid))) {
    text = carry.substr(0, valid);
    carry.erase(0, valid);
  } else {
    text = to_valid_utf8(carry);
    carry.clear();
  }
  return text;
}

}  // namespace ruvovi::terminal
