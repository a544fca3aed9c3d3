#include "engine/node_status.hpp"

#include "engine/node_preference.hpp"

namespace ruvovi::engine {

Json node_runtime_status(const NodeSearchPlaces& places, const DesktopEnvNodeProbe& env_probe) {
  const DesktopEnvNode node = env_probe(bundled_node_binary(places));
  const NodePreference stored = read_node_preference(places.home);
  Json status = {
      {"preference", text_or_null(node.preference)},
      {"customPath", text_or_null(stored.path)},
      {"bundledPath", text_or_null(node.bundled.path)},
      {"bundledVersion", text_or_null(node.bundled.version)},
      {"detectedPath", text_or_null(node.system.path)},
      {"detectedVersion", text_or_null(node.system.version)},
  };
  if (node.active) {
    status["path"] = node.active->path;
    status["version"] = text_or_null(node.active->version);
    status["source"] = node.active->source;
  } else {
    status["path"] = nullptr;
    status["version"] = nullptr;
    status["source"] = "missing";
    status["error"] = node.error.value_or("");
  }
  return status;
}

}  // namespace ruvovi::engine
