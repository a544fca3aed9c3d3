#include "desktop/environment/desktop_env_status.hpp"

namespace ruvovi::desktop_env {
namespace {

Json to_json(const DesktopEnvGit& git) {
  return {{"downloadUrl", git.download_url}, {"error", text_or_null(git.error)},
          {"installHint", git.install_hint}, {"installed", git.installed},
          {"path", text_or_null(git.path)},  {"version", text_or_null(git.version)}};
}

Json to_json(const DesktopEnvDocker& docker) {
  return {{"downloadUrl", docker.download_url},
          {"installed", docker.installed},
          {"path", text_or_null(docker.path)},
          {"running", docker.running},
          {"version", text_or_null(docker.version)}};
}

}  // namespace

DesktopEnvStatus desktop_env_error_status(const std::string& error) {
  DesktopEnvStatus status;
  status.git = {false, std::nullopt, std::nullopt, error, "", std::string(kGitGeneralDownloadUrl)};
  status.node.error = error;
  return status;
}

Json to_json(const DesktopEnvStatus& status) {
  return {{"docker", to_json(status.docker)},
          {"git", to_json(status.git)},
          {"installer", text_or_null(status.installer)},
          {"node", engine::to_json(status.node)},
          {"os", status.os},
          {"ready", status.ready}};
}

}  // namespace ruvovi::desktop_env
