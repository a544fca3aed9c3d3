#pragma once
// The shell's own plugin commands ("plugin:window|show") and their refusal when the
// access list does not grant one to the calling window.
#include <string>
#include <string_view>

namespace ruvovi {

inline constexpr std::string_view kPluginPrefix = "plugin:";

inline bool is_plugin_command(std::string_view command) {
  return command.starts_with(kPluginPrefix);
}

inline std::string acl_refusal(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace ruvovi
