#include "engine/node_selection.hpp"

#include "engine/node_preference.hpp"
#include "engine/runtime_files.hpp"

namespace ruvovi::engine {

Result<NodeSelection> select_node_runtime(const std::optional<std::string>& preference,
                                          const std::optional<std::filesystem::path>& custom,
                                          const std::optional<std::filesystem::path>& bundled,
                                          const std::optional<std::filesystem::path>& detected) {
  if (preference == "bundled") {
    if (bundled) return NodeSelection{*bundled, "bundled"};
    return fail("Node di Rovidarari non trovato. Installalo da questa schermata.");
  }
  if (preference == "system") {
    if (custom) return NodeSelection{*custom, "custom"};
    if (detected) return NodeSelection{*detected, "detected"};
    return fail("Node.js non trovato sul computer. Installalo oppure scegli Node di Rovidarari.");
  }
  if (custom) return NodeSelection{*custom, "custom"};
  if (bundled) return NodeSelection{*bundled, "bundled"};
  if (detected) return NodeSelection{*detected, "detected"};
  return fail(
      "Ambiente locale non trovato. Impostalo in Rovidarari Ruvovi oppure reinstalla l’app.");
}

std::optional<std::filesystem::path> custom_node_runtime(const NodeSearchPlaces& places,
                                                         const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  auto normalized = normalize_node_path(places.home, *path);
  if (!is_existing_file(normalized)) return std::nullopt;
  return normalized;
}

Result<NodeSelection> resolve_node_runtime(const NodeSearchPlaces& places,
                                           const NodeVersionProbe& probe) {
  const NodePreference preference = read_node_preference(places.home);
  const auto custom = custom_node_runtime(places, preference.path);
  const auto bundled = bundled_node_binary(places);
  const auto detected = discover_node_candidates(places, probe);
  return select_node_runtime(preference.preference, custom, bundled, detected);
}

}  // namespace ruvovi::engine
