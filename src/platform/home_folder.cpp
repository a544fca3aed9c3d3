#include "platform/home_folder.hpp"

#include "core/text.hpp"

namespace ruvovi {

std::filesystem::path home_dir(const Environment& environment) {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    auto value = environment.get(name);
    if (value && is_valid_utf8(*value)) return *value;
  }
  return ".";
}

}  // namespace ruvovi
