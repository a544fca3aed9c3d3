#include "desktop/environment/app_node_release.hpp"

namespace ruvovi::desktop_env {
namespace {

constexpr std::string_view kDownloadServer = "https://nodejs.org/dist/";

struct Build {
  std::string_view machine;
  std::string_view architecture;
  std::string_view sha256;
};

// Pinned from the signed SHASUMS256.txt of the release.
constexpr Build kBuilds[] = {
    {"x86_64", "x64", "b4e336584d62abefad31baecff7af167268be9bb7dd11f1297112e6eed3ca0d5"},
    {"aarch64", "arm64", "dbe339e55eb393955a213e6b872066880bb9feceaa494f4d44c7aac205ec2ab9"},
};

}  // namespace

std::optional<NodeRelease> node_release_for(std::string_view machine) {
  for (const Build& build : kBuilds) {
    if (build.machine != machine) continue;
    const std::string version(kAppNodeVersion);
    std::string name = "node-" + version + "-linux-" + std::string(build.architecture) + ".tar.xz";
    return NodeRelease{std::string(kDownloadServer) + version + "/" + name, name,
                       std::string(build.sha256)};
  }
  return std::nullopt;
}

std::optional<NodeRelease> node_release_for_this_machine() {
#if defined(__x86_64__)
  return node_release_for("x86_64");
#elif defined(__aarch64__)
  return node_release_for("aarch64");
#else
  return std::nullopt;
#endif
}

}  // namespace ruvovi::desktop_env
