#pragma once
// The stand-in `claude` in home/.local/bin, where the local engine's PATH looks.
#include <filesystem>
#include <fstream>

namespace ruvovi::testing {

inline void place_standin_claude(const std::filesystem::path& home) {
  const auto bin = home / ".local/bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "claude") << "#!/bin/sh\nexec '" RUVOVI_ENGINE_NODE
                                   "' '" RUVOVI_STANDIN_CLAUDE "' \"$@\"\n";
  std::filesystem::permissions(bin / "claude", std::filesystem::perms(0755));
}

}  // namespace ruvovi::testing
