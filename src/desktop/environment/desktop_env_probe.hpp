#pragma once
// Takes the desktop environment status: the Node part, Git and, on a thread of its
// own, Docker.
#include <chrono>
#include <filesystem>
#include <optional>

#include "desktop/environment/desktop_env_status.hpp"
#include "engine/node_search.hpp"

namespace ruvovi::desktop_env {

// How long a status request waits for the probe.
inline constexpr std::chrono::seconds kDesktopEnvProbeWait{5};

inline constexpr std::string_view kProbeTooSlow = "Verifica ambiente troppo lenta.";

// Runs every query; blocks for as long as they take.
DesktopEnvStatus probe_desktop_env(const engine::NodeSearchPlaces& places,
                                   const std::optional<std::filesystem::path>& own);

// The probe on a thread of its own, waited for at most `wait`; then the error
// status of "Verifica ambiente troppo lenta.", and the late status is dropped.
DesktopEnvStatus probe_desktop_env_timed(const engine::NodeSearchPlaces& places,
                                         const std::optional<std::filesystem::path>& own,
                                         std::chrono::nanoseconds wait = kDesktopEnvProbeWait);

}  // namespace ruvovi::desktop_env
