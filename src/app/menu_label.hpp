#pragma once
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace ruvovi {

// A translatable label: the given text trimmed, or the built-in one when nothing is left.
inline std::string menu_label(std::string_view given, std::string_view built_in) {
  const std::string_view trimmed = trim_unicode(given);
  return std::string(trimmed.empty() ? built_in : trimmed);
}

}  // namespace ruvovi
