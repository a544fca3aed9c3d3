#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/update/release_endpoint.hpp"
#include "desktop/update/release_signature.hpp"

namespace ruvovi::update {

struct UpdateSettings {
  ReleaseEndpoint endpoint;
  // The key releases are signed with; without one every update is refused.
  std::optional<ReleasePublicKey> public_key;
  // The version of the running application: only a later signed release installs.
  std::string running_version;
  // The executable the script starts again; its folder is the installation.
  // None: the running executable.
  std::optional<std::filesystem::path> executable;
  // Where the update folder is made. None: the system's temporary folder.
  std::optional<std::filesystem::path> temp_dir;
  std::uint64_t max_artefact_bytes = std::uint64_t{1} << 30;
  std::chrono::milliseconds deadline = std::chrono::seconds(300);
  // How long the install script waits for the new executable to report its start.
  std::chrono::seconds start_limit{60};
};

}  // namespace ruvovi::update
