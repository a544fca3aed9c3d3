#pragma once
// The one Node.js release the application provides as its own runtime.
#include <optional>
#include <string>
#include <string_view>

namespace ruvovi::desktop_env {

inline constexpr std::string_view kAppNodeVersion = "v20.19.0";

struct NodeRelease {
  std::string url;
  std::string archive_name;
  std::string sha256;  // lowercase hex, from the release's SHASUMS256.txt
};

// The release for a processor as uname names it ("x86_64", "aarch64"); none for others.
std::optional<NodeRelease> node_release_for(std::string_view machine);
// The release for the processor this program was built for.
std::optional<NodeRelease> node_release_for_this_machine();

}  // namespace ruvovi::desktop_env
