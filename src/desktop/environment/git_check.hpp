#pragma once
// Whether Git is present and answers its version query.
#include <optional>
#include <string>
#include <string_view>

#include "desktop/environment/desktop_env_status.hpp"
#include "engine/node_search.hpp"

namespace ruvovi::desktop_env {

DesktopEnvGit check_git(const engine::NodeSearchPlaces& places);

// The version word of "git --version" output: the first line that holds
// something, without "git version ", up to the first white space.
std::optional<std::string> git_version_word(std::string_view output);

}  // namespace ruvovi::desktop_env
