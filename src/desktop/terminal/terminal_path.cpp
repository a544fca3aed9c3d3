#include "desktop/terminal/terminal_path.hpp"

#include <vector>

#include "engine/path_list.hpp"

namespace ruvovi::terminal {

std::string terminal_path(const std::filesystem::path& home, const std::string& base) {
  std::vector<std::filesystem::path> entries{home / ".rovidarari/cli", home / ".local/bin"};
  for (auto& entry : engine::split_path_list(base)) {
    if (entry.is_absolute()) entries.push_back(std::move(entry));
  }
  auto joined = engine::join_path_list(engine::without_duplicate_paths(std::move(entries)));
  return joined ? std::move(*joined) : base;
}

}  // namespace ruvovi::terminal
