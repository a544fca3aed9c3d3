#include "engine/node_environment.hpp"

#include "core/text.hpp"
#include "engine/node_preference.hpp"
#include "engine/node_selection.hpp"
#include "engine/node_version.hpp"
#include "engine/runtime_files.hpp"

namespace ruvovi::engine {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> if_existing(const std::optional<fs::path>& path) {
  if (path && is_existing_file(*path)) return path;
  return std::nullopt;
}

// The stored choice alone decides; the runtime actually chosen plays no part.
bool preference_ready(const std::optional<std::string>& preference, const DesktopEnvBinary& own,
                      const DesktopEnvBinary& detected, const DesktopEnvBinary& custom) {
  if (preference == "bundled") return own.available;
  if (preference == "system") return detected.available || custom.available;
  return false;
}

Json to_json(const DesktopEnvBinary& binary) {
  return {{"available", binary.available},
          {"path", text_or_null(binary.path)},
          {"version", text_or_null(binary.version)}};
}

}  // namespace

DesktopEnvBinary describe_node_executable(const std::optional<fs::path>& executable,
                                          const NodeVersionProbe& probe) {
  if (!if_existing(executable)) return {};
  auto version = probe(*executable);
  bool available = version && node_version_qualifies(parse_node_version(*version));
  return {available, display_path(*executable), std::move(version)};
}

DesktopEnvNode probe_node_environment(const NodeSearchPlaces& places,
                                      const std::optional<fs::path>& own,
                                      const NodeVersionProbe& probe) {
  const NodePreference stored = read_node_preference(places.home);
  const auto custom = custom_node_runtime(places, stored.path);
  const auto detected = discover_node_candidates(places, probe);
  DesktopEnvNode node{stored.preference,
                      false,
                      describe_node_executable(own, probe),
                      describe_node_executable(detected, probe),
                      std::nullopt,
                      std::nullopt};
  const DesktopEnvBinary custom_info = describe_node_executable(custom, probe);
  node.ready = preference_ready(stored.preference, node.bundled, node.system, custom_info);

  auto selection = select_node_runtime(stored.preference, if_existing(custom), if_existing(own),
                                       if_existing(detected));
  if (!selection) {
    node.error = selection.error();
    return node;
  }
  const std::string shown = display_path(selection->path);
  std::optional<std::string> version;
  for (const DesktopEnvBinary* described :
       std::initializer_list<const DesktopEnvBinary*>{&node.bundled, &node.system, &custom_info}) {
    if (described->path == shown && described->version) {
      version = described->version;
      break;
    }
  }
  if (!version) version = probe(selection->path);
  node.active = DesktopEnvNodeRuntime{shown, selection->source, std::move(version)};
  return node;
}

Json to_json(const DesktopEnvNode& node) {
  Json active;
  if (node.active) {
    active = {{"path", node.active->path},
              {"source", node.active->source},
              {"version", text_or_null(node.active->version)}};
  }
  return {{"active", std::move(active)},
          {"bundled", to_json(node.bundled)},
          {"error", text_or_null(node.error)},
          {"preference", text_or_null(node.preference)},
          {"ready", node.ready},
          {"system", to_json(node.system)}};
}

}  // namespace ruvovi::engine
