#pragma once
// The generated application context: product data, the window configuration and
// the access list of the shell's own plugin commands.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/shell.hpp"

namespace ruvovi {

// One grant: the windows it covers ("board-*" ends in a wildcard) and the plugin
// commands ("plugin:window|show") or command families ("plugin:path|") it allows.
struct AccessGrant {
  std::vector<std::string> windows;
  std::vector<std::string> commands;
  std::vector<std::string> command_prefixes;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<RgbaImage> icon;  // the default window icon, also the tray's
  std::vector<WindowSpec> windows;
  std::vector<AccessGrant> access;

  const WindowSpec* window(std::string_view label) const;
  // Whether a plugin command may be called from a window.
  bool allows(std::string_view window_label, std::string_view command) const;
};

AppContext generate_app_context();

// Builds the context on a thread with an 8 MiB stack and waits for it. A failure to
// create the thread, or inside it, ends the process with code 101.
AppContext build_app_context_on_large_stack();

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

}  // namespace ruvovi
