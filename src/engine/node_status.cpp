#include "engine/node_status.hpp"

#include "core/text.hpp"
#include "engine/node_preference.hpp"
#include "engine/node_selection.hpp"
#include "engine/runtime_files.hpp"

namespace ruvovi::engine {
namespace {

std::optional<NodeRuntimeReport> report_runtime(const std::optional<std::filesystem::path>& runtime,
                                                const NodeVersionProbe& probe) {
  if (!runtime || !is_existing_file(*runtime)) return std::nullopt;
  return NodeRuntimeReport{display_path(*runtime), probe(*runtime)};
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

}  // namespace

NodeEnvironmentReport probe_node_environment(const NodeSearchPlaces& places,
                                             const std::optional<std::filesystem::path>& bundled,
                                             const NodeVersionProbe& probe) {
  const NodePreference preference = read_node_preference(places.home);
  const auto custom = custom_node_runtime(places, preference.path);
  const auto own = bundled && is_existing_file(*bundled) ? bundled : std::nullopt;
  const auto detected = discover_node_candidates(places, probe);
  NodeEnvironmentReport report{preference.preference, report_runtime(own, probe),
                               report_runtime(detected, probe), std::nullopt, std::nullopt};
  auto selection = select_node_runtime(preference.preference, custom, own, detected);
  if (!selection) {
    report.error = selection.error();
    return report;
  }
  // Each runtime is probed once: reuse the version found for the same display text.
  const std::string shown = display_path(selection->path);
  std::optional<std::string> version;
  if (report.bundled && report.bundled->path == shown) {
    version = report.bundled->version;
  } else if (report.detected && report.detected->path == shown) {
    version = report.detected->version;
  } else {
    version = probe(selection->path);
  }
  report.chosen = ChosenNodeRuntime{{shown, version}, selection->source};
  return report;
}

Json node_runtime_status(const NodeSearchPlaces& places, const DesktopEnvNodeProbe& env_probe) {
  const NodeEnvironmentReport report = env_probe(bundled_node_binary(places));
  const NodePreference stored = read_node_preference(places.home);
  Json status = {
      {"preference", text_or_null(report.preference)},
      {"customPath", text_or_null(stored.path)},
      {"bundledPath", report.bundled ? Json(report.bundled->path) : Json()},
      {"bundledVersion", report.bundled ? text_or_null(report.bundled->version) : Json()},
      {"detectedPath", report.detected ? Json(report.detected->path) : Json()},
      {"detectedVersion", report.detected ? text_or_null(report.detected->version) : Json()},
  };
  if (report.chosen) {
    status["path"] = report.chosen->runtime.path;
    status["version"] = text_or_null(report.chosen->runtime.version);
    status["source"] = report.chosen->source;
  } else {
    status["path"] = nullptr;
    status["version"] = nullptr;
    status["source"] = "missing";
    status["error"] = report.error.value_or("");
  }
  return status;
}

}  // namespace ruvovi::engine
