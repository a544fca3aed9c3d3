#include "desktop/environment/node_choice.hpp"

#include "core/text.hpp"
#include "engine/node_preference.hpp"

namespace ruvovi::desktop_env {

Result<void> choose_node_preference(const std::filesystem::path& home,
                                    const std::string& preference,
                                    const std::optional<std::string>& path) {
  if (preference != "bundled" && preference != "system") return fail("Scelta Node non valida.");
  engine::NodePreference stored = engine::read_node_preference(home);
  stored.preference = preference;
  if (preference == "bundled") {
    stored.path.reset();
  } else if (path && !trim_unicode(*path).empty()) {
    stored.path = std::string(trim_unicode(*path));
  }
  return engine::write_node_preference(home, stored);
}

}  // namespace ruvovi::desktop_env
