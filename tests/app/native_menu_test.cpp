// The native menu bar built from the shell's default menu and from menus that lack
// some of its submenus, and its labels command.
#include "app/native_menu.hpp"

#include <gtest/gtest.h>

#include "desktop/command_caller.hpp"
#include "shell/default_menu.hpp"

namespace ruvovi {
namespace {

using Caller = testing::CommandCaller<>;

std::string entry_text(const MenuEntry& entry);

std::string entries_text(const std::vector<MenuEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) out += (out.empty() ? "" : ", ") + entry_text(entry);
  return out;
}

std::string entry_text(const MenuEntry& entry) {
  if (const auto* item = std::get_if<MenuItem>(&entry.value))
    return item->id + "=" + item->label + (item->accelerator ? "[" + *item->accelerator + "]" : "");
  if (std::holds_alternative<MenuSeparator>(entry.value)) return "-";
  if (const auto* predefined = std::get_if<PredefinedItem>(&entry.value))
    return "#" + std::to_string(static_cast<int>(*predefined));
  const auto& submenu = std::get<Submenu>(entry.value);
  return submenu.title + " {" + entries_text(submenu.entries) + "}";
}

std::vector<std::string> tree(const Menu& menu) {
  std::vector<std::string> out;
  for (const auto& entry : menu.entries) out.push_back(entry_text(entry));
  return out;
}

Menu menu_of(std::vector<std::string> titles) {
  Menu menu;
  for (auto& title : titles) menu.entries.push_back({Submenu{std::move(title), true, {}}});
  return menu;
}

const std::string kGo =
    "Vai {go-dashboard=Dashboard[CmdOrCtrl+1], go-board=Board[CmdOrCtrl+2], "
    "go-gantt=Gantt[CmdOrCtrl+3], "
    "go-my-tasks=Le mie attività[CmdOrCtrl+4], go-archive=Archivio[CmdOrCtrl+5], -, "
    "go-users=Utenti}";
const std::string kAccount =
    "Account {go-account-settings=Impostazioni account, go-account-skills=Skills, "
    "go-account-agents=Agenti, "
    "go-account-tags=Tag, go-account-mcp=Server MCP, go-account-backup=Backup progetti, -, "
    "go-profile=Profilo, "
    "account-logout=Esci dall'account}";
const std::string kFileItems =
    "file-new-project=Nuovo progetto[CmdOrCtrl+N], file-search-project=Cerca "
    "progetto[CmdOrCtrl+K], -, "
    "file-reload=Ricarica[CmdOrCtrl+R]";
const std::string kSettings = "go-code-settings=Impostazioni Rovidarari Ruvovi...[CmdOrCtrl+,]";
const std::string kInspect = "inspect=Inspect[Alt+CmdOrCtrl+I]";
const std::string kHelpLinks =
    "help-website=Sito Rovidarari, help-desktop=App desktop Rovidarari Ruvovi";

TEST(NativeMenuTest, TheDefaultMenuGetsFileItemsVaiViewAccountAndHelpLinks) {
  const auto built = tree(native_menu(default_menu_model(), {}));
  const auto defaults = tree(default_menu_model());
  EXPECT_EQ(built, (std::vector<std::string>{
                       "File {" + kFileItems + ", -, " + kSettings + ", -, #0, #1}",
                       defaults[1],  // Edit unchanged
                       kGo,
                       "View {" + kInspect + "}",
                       kAccount,
                       defaults[2],  // Window unchanged
                       "Help {#10, -, " + kHelpLinks + "}",
                   }));
}

TEST(NativeMenuTest, MissingSubmenusFallBackToTheirPlaces) {
  struct Case {
    std::vector<std::string> titles;
    std::vector<std::string> built;
  } cases[] = {
      {{},
       {"File {" + kFileItems + ", " + kSettings + "}", kGo, "View {" + kInspect + "}", kAccount}},
      {{"Window"},
       {"File {" + kFileItems + ", " + kSettings + "}", kGo, "View {" + kInspect + "}", kAccount,
        "Window {}"}},
      {{"Edit", "Help"},
       {"File {" + kFileItems + ", " + kSettings + "}", "Edit {}", kGo, "Help {" + kHelpLinks + "}",
        "View {" + kInspect + "}", kAccount}},
      {{"View", "Edit"},
       {"File {" + kFileItems + ", " + kSettings + "}", "View {-, " + kInspect + "}", "Edit {}",
        kGo, kAccount}},
      {{"file", "File", "Window", "Help"},
       {"file {}", "File {" + kFileItems + ", -, " + kSettings + ", -}", kGo,
        "View {" + kInspect + "}", kAccount, "Window {}", "Help {" + kHelpLinks + "}"}},
  };
  for (const auto& [titles, built] : cases) {
    EXPECT_EQ(tree(native_menu(menu_of(titles), {})), built) << ::testing::PrintToString(titles);
  }
  // A top-level item that is no submenu still counts for positions, never for lookups.
  Menu mixed = menu_of({"Window"});
  mixed.entries.insert(mixed.entries.begin(), {MenuItem{"Edit", "Edit", true, std::nullopt}});
  EXPECT_EQ(submenu_position_by_title(mixed, "Window"), 1u);
  EXPECT_EQ(submenu_position_by_title(mixed, "Edit"), std::nullopt);
  EXPECT_EQ(find_submenu_by_title(mixed, "Edit"), nullptr);
  EXPECT_EQ(tree(native_menu(mixed, {}))[2],
            kGo);  // before "Window", after the item and the new "File"
}

class NativeMenuCommandTest : public ::testing::Test {
 protected:
  Caller caller{native_menu_command_rows()};
  void SetUp() override {
    caller.shell.default_menu = default_menu_model();
    ASSERT_TRUE(install_default_native_menu(caller.app));
  }
  std::vector<std::string> shown() { return tree(*caller.shell.app_menu); }
  std::string set(const Json& labels) {
    return caller.call("set_native_menu_labels", {{"labels", labels}});
  }
};

TEST_F(NativeMenuCommandTest, LabelsAreTrimmedBlankOnesKeepTheBuiltInAndEachCallStartsAfresh) {
  const auto built_in = shown();
  EXPECT_EQ(built_in, tree(native_menu(default_menu_model(), {})));
  EXPECT_EQ(set(Json::object()), "null");
  EXPECT_EQ(shown(), built_in);

  ASSERT_EQ(set({{"go", "  Go \n"},
                 {"reload", " \t\n "},
                 {"account", "Konto"},
                 {"about", "x"},
                 {"hide", "y"},
                 {"quitApp", "z"},
                 {"Dashboard", "ignored"},
                 {"extra", 5},
                 {"desktopApp", "\u3000App\u3000"}}),
            "null");
  const auto first = shown();
  EXPECT_TRUE(first[2].starts_with("Go {go-dashboard=Dashboard[")) << first[2];
  EXPECT_TRUE(first[4].starts_with("Konto {")) << first[4];
  EXPECT_NE(first[0].find("file-reload=Ricarica["), std::string::npos);
  EXPECT_NE(first[6].find("help-desktop=App}"), std::string::npos) << first[6];

  ASSERT_EQ(set(Json::array({"Nuovo", "Cerca"})), "null");
  const auto second = shown();
  EXPECT_TRUE(second[0].starts_with(
      "File {file-new-project=Nuovo[CmdOrCtrl+N], file-search-project=Cerca["));
  for (std::size_t at = 1; at < second.size(); ++at) EXPECT_EQ(second[at], built_in[at]) << at;
}

TEST_F(NativeMenuCommandTest, MalformedLabelsAreRefusedAndTheMenuBarStays) {
  ASSERT_EQ(set({{"go", "Go"}}), "null");
  const auto before = shown();
  const std::string prefix = "error: invalid args `labels` for command `set_native_menu_labels`: ";
  struct Case {
    Json labels;
    std::string error;
  } cases[] = {
      {{{"go", nullptr}}, "invalid type: null, expected a string"},
      {{{"reload", 3}}, "invalid type: integer `3`, expected a string"},
      {Json::array({"a", nullptr}), "invalid type: null, expected a string"},
      {Json(std::vector<std::string>(26, "x")),
       "invalid length 26, expected fewer elements in array"},
      {"text", "invalid type: string \"text\", expected struct NativeMenuLabels"},
      {true, "invalid type: boolean `true`, expected struct NativeMenuLabels"},
      {nullptr, "invalid type: null, expected struct NativeMenuLabels"},
  };
  for (const auto& [labels, error] : cases) EXPECT_EQ(set(labels), prefix + error) << labels;
  EXPECT_EQ(caller.call("set_native_menu_labels", Json::object()),
            "error: invalid args `labels` for command `set_native_menu_labels`: command "
            "set_native_menu_labels "
            "missing required key labels");
  EXPECT_EQ(shown(), before);
  EXPECT_EQ(set(Json(std::vector<std::string>(25, " "))), "null");  // 25 is the most
}

}  // namespace
}  // namespace ruvovi
