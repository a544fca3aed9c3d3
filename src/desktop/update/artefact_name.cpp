#include "desktop/update/artefact_name.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace ruvovi::update {
namespace {

bool is_refused_character(char32_t c) {
  return c == U'/' || c == U'?' || c == U'#' || c == U'%' || c == U'\\' || c <= 0x1F ||
         (c >= 0x7F && c <= 0x9F) || is_unicode_space(c);
}

}  // namespace

bool is_acceptable_artefact_name(std::string_view name,
                                 const std::optional<std::string>& filename) {
  if (name.empty() || !name.ends_with(kArtefactSuffix)) return false;
  if (filename && *filename != name) return false;
  const auto characters = code_points(name);
  return characters && std::ranges::none_of(*characters, is_refused_character);
}

}  // namespace ruvovi::update
