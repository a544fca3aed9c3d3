#pragma once
// The desktop environment status: Git, the Node runtimes and the choice among
// them, Docker, and the package installer found.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "engine/node_environment.hpp"

namespace ruvovi::desktop_env {

inline constexpr std::string_view kGitDownloadUrl = "https://git-scm.com/download/linux";
inline constexpr std::string_view kGitGeneralDownloadUrl = "https://git-scm.com/downloads";
inline constexpr std::string_view kDockerDownloadUrl =
    "https://docs.docker.com/desktop/setup/install/linux/";

struct DesktopEnvGit {
  bool installed = false;
  std::optional<std::string> path;
  std::optional<std::string> version;
  std::optional<std::string> error;  // set exactly when not installed
  std::string install_hint;
  std::string download_url;
};

struct DesktopEnvDocker {
  bool installed = false;
  bool running = false;
  std::optional<std::string> path;
  std::optional<std::string> version;
  std::string download_url{kDockerDownloadUrl};
};

struct DesktopEnvStatus {
  bool ready = false;  // the Node part's; Git and Docker play no part
  std::string os = "linux";
  DesktopEnvGit git;
  engine::DesktopEnvNode node;
  DesktopEnvDocker docker;
  std::optional<std::string> installer;  // "winget" (PackageKit here), "homebrew" or none
};

// The status given when none could be taken: every part carries the error.
DesktopEnvStatus desktop_env_error_status(const std::string& error);

// Keys in byte order, as the JSON writer writes every object.
Json to_json(const DesktopEnvStatus& status);

}  // namespace ruvovi::desktop_env
