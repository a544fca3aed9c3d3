#pragma once
// Provides the application's own Node runtime: the pinned release downloaded over
// HTTPS, its SHA-256 checked, unpacked by tar into a private staging folder and
// only then put in place of ~/.rovidarari/runtime/node.
#include <chrono>
#include <filesystem>
#include <optional>

#include "core/result.hpp"
#include "desktop/environment/app_node_release.hpp"
#include "engine/node_search.hpp"

namespace ruvovi {
class Shell;
}

namespace ruvovi::desktop_env {

struct AppNodeSettings {
  // None on a processor without a release.
  std::optional<NodeRelease> release = node_release_for_this_machine();
  std::optional<std::filesystem::path> temp_dir;     // the system's when none
  std::optional<std::filesystem::path> trust_roots;  // the system's when none
  std::chrono::milliseconds deadline = std::chrono::seconds(300);
};

inline constexpr std::string_view kAppNodeUnsupportedText =
    "Node di Rovidarari non è disponibile per questo processore.";
inline constexpr std::string_view kAppNodeChecksumText =
    "Node.js scaricato non valido: controllo SHA-256 non riuscito.";
inline constexpr std::string_view kAppNodeExtractText = "Estrazione di Node.js non riuscita.";
inline constexpr std::string_view kAppNodeMissingText =
    "Node.js scaricato ma il binario non è stato trovato.";

// Blocks for the download and tar; sends its progress as "desktop-env-log" lines
// with the log name "node". `places.path` is where tar is looked up.
Result<void> install_app_node(Shell& shell, const engine::NodeSearchPlaces& places,
                              const AppNodeSettings& settings);

}  // namespace ruvovi::desktop_env
