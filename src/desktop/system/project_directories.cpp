#include "desktop/system/project_directories.hpp"

#include "desktop/system/open_rules.hpp"

namespace ruvovi {

Result<ProjectDirectoryPair> ArgDecoder<ProjectDirectoryPair>::decode(const Json& value) {
  constexpr std::string_view kExpected = "a tuple of size 2";
  if (!value.is_array()) return fail(invalid_type(value, kExpected));
  if (value.size() < 2) return fail(invalid_length(value.size(), kExpected));
  if (value.size() > 2) return fail(invalid_length(value.size(), "fewer elements in array"));
  RUVOVI_TRY(key, ArgDecoder<std::string>::decode(value[0]));
  RUVOVI_TRY(path, ArgDecoder<std::string>::decode(value[1]));
  return ProjectDirectoryPair{std::move(key), std::move(path)};
}

std::vector<std::string> available_project_directories(
    const std::vector<ProjectDirectoryPair>& pairs) {
  std::vector<std::string> kept;
  for (const auto& pair : pairs) {
    if (names_existing_folder(pair.path)) kept.push_back(pair.key);
  }
  return kept;
}

}  // namespace ruvovi
