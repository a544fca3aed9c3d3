// The access list of the shell's plugin commands: every command class against the
// windows of both grants, windows that only look like them, and strangers.
#include <gtest/gtest.h>

#include <map>

#include "app/app_context.hpp"
#include "shell/plugin_access.hpp"

namespace ruvovi {
namespace {

// What a window may call, by label: the application windows, the mascot, nobody else.
enum Who { AppWindows, Mascot, Both, Nobody };

struct CommandCase {
  const char* command;
  Who granted_to;
};

const CommandCase kCommands[] = {
    {"plugin:window|set_shadow", AppWindows},
    {"plugin:window|center", AppWindows},
    {"plugin:window|close", AppWindows},
    {"plugin:window|maximize", AppWindows},
    {"plugin:window|set_max_size", Mascot},
    {"plugin:window|set_position", Both},
    {"plugin:window|show", Both},
    {"plugin:window|is_visible", Both},
    {"plugin:webview|get_all_webviews", Both},
    {"plugin:webview|create_webview_window", AppWindows},
    {"plugin:dialog|message", AppWindows},
    {"plugin:dialog|open", AppWindows},
    {"plugin:notification|notify", AppWindows},
    {"plugin:path|resolve_directory", Both},
    {"plugin:tray|new", Both},
    {"plugin:shell|open", Nobody},
    {"plugin:window|", Nobody},
    {"plugin:window|show_everything", Nobody},
    {"plugin:pathx|resolve", Nobody},
    {"plugin:", Nobody},
};

const std::map<std::string, Who> kLabels = {
    {"main", AppWindows},       {"board-", AppWindows},
    {"board-x", AppWindows},    {"call-cameras", AppWindows},
    {"desktop-avatar", Mascot}, {"boardx", Nobody},
    {"other", Nobody},          {"", Nobody},
    {"main ", Nobody},          {"desktop-avatar-2", Nobody},
    {"Main", Nobody},
};

bool expected(Who command, Who window) {
  if (command == Nobody || window == Nobody) return false;
  return command == Both || command == window;
}

TEST(AccessList, GrantsEachCommandClassToItsWindowsOnly) {
  AppContext context = generate_app_context();
  for (const auto& command : kCommands) {
    for (const auto& [label, who] : kLabels) {
      EXPECT_EQ(context.allows(label, command.command), expected(command.granted_to, who))
          << command.command << " from \"" << label << "\"";
    }
  }
}

TEST(AccessList, GovernsOnlyPluginCommands) {
  EXPECT_TRUE(is_plugin_command("plugin:window|show"));
  EXPECT_TRUE(is_plugin_command("plugin:"));
  for (const char* name : {"e2e_echo", "get_settings", "Plugin:window|show", " plugin:x|y", ""})
    EXPECT_FALSE(is_plugin_command(name)) << name;
}

TEST(AccessList, RefusesWithTheCommandsOwnName) {
  EXPECT_EQ(acl_refusal("plugin:dialog|open"), "Command plugin:dialog|open not allowed by ACL");
}

}  // namespace
}  // namespace ruvovi
