#pragma once
// Which project folders exist.
#include <string>
#include <vector>

#include "core/decode.hpp"

namespace ruvovi {

// A key the answer may hold and the folder path checked for it; given as a JSON
// array of exactly two strings.
struct ProjectDirectoryPair {
  std::string key;
  std::string path;
};

template <>
struct ArgDecoder<ProjectDirectoryPair> {
  static Result<ProjectDirectoryPair> decode(const Json& value);
};

// The keys, in input order and duplicates kept, of the pairs whose path (unchanged)
// is absolute and names an existing folder.
std::vector<std::string> available_project_directories(
    const std::vector<ProjectDirectoryPair>& pairs);

}  // namespace ruvovi
