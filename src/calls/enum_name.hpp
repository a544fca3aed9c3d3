#pragma once
// WebRTC's enumeration values are lower-case words; diagnostics write their names, which
// start with a capital ("connected" is "Connected").
#include <string>
#include <string_view>

namespace ruvovi::calls {

inline std::string enum_name(std::string_view value) {
  std::string name(value);
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 32);
  return name;
}

}  // namespace ruvovi::calls
