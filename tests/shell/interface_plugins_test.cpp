// The dialog and notification plugins over the headless shell: the dialog each page
// call asks for, the answers a user's choices become, and the argument refusals that
// open nothing.
#include "shell/interface_plugins.hpp"

#include <gtest/gtest.h>

#include "support/fake_shell.hpp"

namespace ruvovi {
namespace {

using testing::FakeShell;

// The settled answer as JSON text, "error: " and the text of a refusal, or
// "not found" when the plugin has no such command.
std::string call(FakeShell& shell, std::string_view plugin, const std::string& command, Json args,
                 const std::string& caller = "main") {
  std::string settled = "unsettled";
  Responder responder([&settled](Result<Answer> outcome) {
    settled = outcome ? answer_json_text(*outcome) : "error: " + outcome.error();
  });
  Args arguments("plugin:" + std::string(plugin) + "|" + command, std::move(args), caller);
  if (plugin == "notification") {
    auto answer = notification_plugin(shell, command, arguments);
    if (!answer) return "not found";
    return *answer ? json_text(**answer) : "error: " + answer->error();
  }
  auto started = dialog_plugin(shell, caller, command, arguments, responder);
  if (!started) return "not found";
  if (!*started) return "error: " + started->error();
  return settled;
}

const char* kind_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info:
      return "info";
    case MessageKind::Warning:
      return "warning";
    case MessageKind::Error:
      return "error";
  }
  return "?";
}

std::string shown(const MessageDialog& dialog) {
  return dialog.parent + " | " + dialog.title + " | " + dialog.message + " | " +
         kind_name(dialog.kind) + " | " + dialog.ok_label + " | " +
         dialog.cancel_label.value_or("(none)");
}

std::string shown(const FileDialog& dialog) {
  std::string filters;
  for (const auto& filter : dialog.filters) {
    filters += filter.name + ":";
    for (const auto& pattern : filter.patterns) filters += " " + pattern;
    filters += ";";
  }
  return dialog.parent + " | " + dialog.title + " | " + filters + " | " +
         (dialog.default_path ? dialog.default_path->string() : "(none)") +
         (dialog.folders ? " | folders" : " | files") + (dialog.multiple ? " | many" : " | one");
}

TEST(DialogPlugin, AsksTheShellForTheDialogOfTheCallingWindow) {
  FakeShell shell;
  const Json notes = Json::array({{{"name", "Testo"}, {"extensions", {"txt", "md"}}},
                                  {{"name", "Tutto"}, {"extensions", {"*"}}}});
  struct Case {
    const char* command;
    Json args;
    const char* caller;
    std::string dialog;
  };
  const Case cases[] = {
      {"message",
       {{"message", "Procedere?"}},
       "board-x",
       "board-x |  | Procedere? | info | OK | (none)"},
      {"message",
       {{"message", "m"},
        {"title", "T"},
        {"kind", "warning"},
        {"okButtonLabel", "Sì"},
        {"cancelButtonLabel", "No"}},
       "main",
       "main | T | m | warning | Sì | No"},
      {"message",
       {{"message", "m"}, {"kind", "error"}, {"title", nullptr}},
       "main",
       "main |  | m | error | OK | (none)"},
      {"message",
       {{"message", "m"}, {"kind", "question"}},
       "main",
       "main |  | m | info | OK | (none)"},
      {"open", Json::object(), "call-cameras", "call-cameras |  |  | (none) | files | one"},
      {"open",
       {{"title", "Apri"},
        {"filters", notes},
        {"defaultPath", "/srv/progetti"},
        {"directory", true},
        {"multiple", true}},
       "main",
       "main | Apri | Testo: *.txt *.md;Tutto: *.*; | /srv/progetti | folders | many"},
      {"save",
       {{"title", "Salva"}, {"filters", notes}, {"defaultPath", "/srv/a/notes.txt"}},
       "board-",
       "board- | Salva | Testo: *.txt *.md;Tutto: *.*; | /srv/a/notes.txt | files | one"},
      {"save",
       {{"multiple", true}, {"directory", true}},
       "main",
       "main |  |  | (none) | files | one"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    EXPECT_NE(call(shell, "dialog", c.command, c.args, c.caller), "unsettled") << c.dialog;
    expected.push_back(c.dialog);
  }
  std::vector<std::string> asked;
  for (const auto& dialog : shell.messages) asked.push_back(shown(dialog));
  for (const auto& dialog : shell.opened) asked.push_back(shown(dialog));
  for (const auto& dialog : shell.saved) asked.push_back(shown(dialog));
  EXPECT_EQ(asked, expected);
}

TEST(DialogPlugin, AnswersWhatTheUserChose) {
  using Paths = std::vector<std::filesystem::path>;
  struct Case {
    const char* command;
    Json args;
    bool confirm;
    Paths paths;
    std::optional<std::filesystem::path> pick;
    const char* answer;
  };
  const std::filesystem::path odd(
      "/tmp/a\xFF"
      "b");
  const Case cases[] = {
      {"message", {{"message", "m"}}, true, {}, {}, "true"},
      {"message", {{"message", "m"}, {"cancelButtonLabel", "No"}}, false, {}, {}, "false"},
      {"open", Json::object(), false, {}, {}, "null"},
      {"open", Json::object(), false, {"/srv/caffè.txt"}, {}, R"("/srv/caffè.txt")"},
      {"open", {{"multiple", true}}, false, {}, {}, "null"},
      {"open", {{"multiple", true}}, false, {"/a", "/b c"}, {}, R"(["/a","/b c"])"},
      {"open",
       {{"multiple", false}, {"directory", true}},
       false,
       {odd},
       {},
       "\"/tmp/a\xEF\xBF\xBD"
       "b\""},
      {"save", Json::object(), false, {}, {}, "null"},
      {"save", Json::object(), false, {}, "/srv/notes.txt", R"("/srv/notes.txt")"},
  };
  for (const auto& c : cases) {
    FakeShell shell;
    shell.next_confirm = c.confirm;
    shell.next_paths = c.paths;
    shell.next_pick = c.pick;
    EXPECT_EQ(call(shell, "dialog", c.command, c.args), c.answer) << c.command << " " << c.args;
  }
}

TEST(DialogPlugin, BadArgumentsAreRefusedAndOpenNothing) {
  struct Case {
    const char* command;
    Json args;
    const char* refusal;
  };
  const Case cases[] = {
      {"message", Json::object(),
       "invalid args `message` for command `plugin:dialog|message`: command "
       "plugin:dialog|message missing required key message"},
      {"message",
       {{"message", 7}},
       "invalid args `message` for command `plugin:dialog|message`: invalid type: integer `7`, "
       "expected a string"},
      {"message",
       {{"message", "m"}, {"okButtonLabel", true}},
       "invalid args `okButtonLabel` for command `plugin:dialog|message`: invalid type: boolean "
       "`true`, expected a string"},
      {"open",
       {{"multiple", "yes"}},
       "invalid args `multiple` for command `plugin:dialog|open`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"open",
       {{"filters", "txt"}},
       "invalid args `filters` for command `plugin:dialog|open`: invalid type: string \"txt\", "
       "expected a sequence"},
      {"open",
       {{"filters", {{{"name", "Testo"}}}}},
       "invalid args `filters` for command `plugin:dialog|open`: missing field `extensions`"},
      {"save",
       {{"filters", {{{"name", "Testo"}, {"extensions", {"txt", 3}}}}}},
       "invalid args `filters` for command `plugin:dialog|save`: invalid type: integer `3`, "
       "expected a string"},
      {"save",
       {{"defaultPath", Json::array()}},
       "invalid args `defaultPath` for command `plugin:dialog|save`: invalid type: sequence, "
       "expected a string"},
  };
  FakeShell shell;
  for (const auto& c : cases)
    EXPECT_EQ(call(shell, "dialog", c.command, c.args), std::string("error: ") + c.refusal);
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_TRUE(shell.opened.empty());
  EXPECT_TRUE(shell.saved.empty());
}

TEST(ShellInterfacePlugins, CommandsTheyDoNotImplementAreNotFound) {
  FakeShell shell;
  for (const char* command : {"ask", "confirm", "Message", "open ", ""})
    EXPECT_EQ(call(shell, "dialog", command, {{"message", "m"}}), "not found") << command;
  for (const char* command : {"register_action_types", "show", ""})
    EXPECT_EQ(call(shell, "notification", command, Json::object()), "not found") << command;
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_TRUE(shell.notifications.empty());
}

TEST(NotificationPlugin, NotifiesThroughTheShellAndGrantsItsPermission) {
  FakeShell shell;
  EXPECT_EQ(call(shell, "notification", "notify", {{"title", "Fatto"}, {"body", "Tre file"}}),
            "null");
  EXPECT_EQ(call(shell, "notification", "notify", {{"title", "Solo titolo"}}), "null");
  EXPECT_EQ(call(shell, "notification", "notify", {{"body", "b"}}),
            "error: invalid args `title` for command `plugin:notification|notify`: command "
            "plugin:notification|notify missing required key title");
  EXPECT_EQ(shell.notifications, (std::vector<std::pair<std::string, std::string>>{
                                     {"Fatto", "Tre file"}, {"Solo titolo", ""}}));
  EXPECT_EQ(call(shell, "notification", "is_permission_granted", Json::object()), "true");
  EXPECT_EQ(call(shell, "notification", "request_permission", Json::object()), R"("granted")");
}

}  // namespace
}  // namespace ruvovi
