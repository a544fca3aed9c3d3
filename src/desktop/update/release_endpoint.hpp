#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace ruvovi::update {

// Where releases come from: an "https://" base ending in "/apps/", and the trust
// roots its certificate is checked against (the system's unless a test names a file).
struct ReleaseEndpoint {
  std::string base_url;
  std::optional<std::filesystem::path> trust_roots;

  std::string manifest_url() const { return base_url + "latest.json"; }
};

}  // namespace ruvovi::update
