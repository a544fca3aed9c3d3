#include "desktop/environment/program_search.hpp"

#include "engine/path_list.hpp"
#include "engine/runtime_files.hpp"

namespace ruvovi::desktop_env {

namespace fs = std::filesystem;

std::vector<fs::path> program_folders(const engine::NodeSearchPlaces& places) {
  std::vector<fs::path> folders;
  for (std::string_view fixed :
       {"/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/bin", "/usr/bin"}) {
    folders.push_back(engine::fixed_folder(places, fixed));
  }
  for (std::string_view own : {".local/bin", ".volta/bin", ".asdf/shims", ".cargo/bin"}) {
    folders.push_back(places.home / own);
  }
  if (places.path) {
    for (auto& entry : engine::split_path_list(*places.path)) {
      if (entry.is_absolute()) folders.push_back(std::move(entry));
    }
  }
  return engine::without_duplicate_paths(std::move(folders));
}

std::optional<fs::path> find_program(const engine::NodeSearchPlaces& places,
                                     std::string_view name) {
  for (const fs::path& folder : program_folders(places)) {
    if (engine::is_remote_volume_path(folder)) continue;
    fs::path candidate = folder / name;
    if (engine::is_existing_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace ruvovi::desktop_env
