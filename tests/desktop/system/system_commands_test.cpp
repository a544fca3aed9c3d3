// Dictation, processor, computer name, notifications, board-drag buttons and
// project folders.
#include "desktop/system/system_commands.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>

#include "desktop/command_caller.hpp"
#include "desktop/system/computer_name.hpp"
#include "desktop/system/stand_in_programs.hpp"
#include "support/temp_folder.hpp"

namespace ruvovi {
namespace {

class SystemCommandsTest : public ::testing::Test {
 protected:
  Environment environment{{{"PATH", "/nonexistent"}}};  // no DISPLAY: no X server is asked
  testing::CommandCaller<> caller{system_command_rows(environment)};
};

TEST_F(SystemCommandsTest, DictationIsNeverAvailable) {
  EXPECT_EQ(caller.call("dictation_available"), "false");
  const std::string unavailable = "error: La dettatura nativa non è disponibile su questo sistema.";
  EXPECT_EQ(caller.call("start_dictation", {{"lang", "it-IT"}}), unavailable);
  EXPECT_EQ(caller.call("start_dictation", {{"lang", ""}}), unavailable);
  EXPECT_EQ(caller.call("start_dictation"),
            "error: invalid args `lang` for command `start_dictation`: command start_dictation "
            "missing required "
            "key lang");
  EXPECT_EQ(caller.call("stop_dictation"), "null");
  EXPECT_EQ(caller.call("dictation_available"), "false");
}

TEST_F(SystemCommandsTest, CpuArchIsThisMachines) {
  utsname machine{};
  ASSERT_EQ(uname(&machine), 0);
  EXPECT_EQ(caller.call("desktop_cpu_arch"), Json(std::string(machine.machine)).dump());
}

TEST_F(SystemCommandsTest, NotifyShowsTitleAndBodyWithOrWithoutALink) {
  EXPECT_EQ(caller.call("desktop_notify", {{"title", "Fatto"}, {"body", "Il task è finito"}}),
            "null");
  EXPECT_EQ(caller.call("desktop_notify", {{"title", "Fatto"},
                                           {"body", "Il task è finito"},
                                           {"href", "https://example.org"}}),
            "null");
  EXPECT_EQ(caller.call("desktop_notify", {{"title", "Fatto"}, {"body", "x"}, {"href", 3}}),
            "error: invalid args `href` for command `desktop_notify`: invalid type: integer `3`, "
            "expected a string");
  using Shown = std::pair<std::string, std::string>;
  EXPECT_EQ(caller.shell.notifications,
            (std::vector<Shown>{{"Fatto", "Il task è finito"}, {"Fatto", "Il task è finito"}}));
}

TEST_F(SystemCommandsTest, BoardDragButtonsAnswerOnlyMainAndBoardWindows) {
  const std::string idle = R"({"pressed":false,"canceled":false})";
  const std::string refused = "error: Trascinamento non disponibile in questa finestra";
  const std::pair<const char*, bool> labels[] = {
      {"main", true},
      {"board-", true},
      {"board-42", true},
      {"board-Preview-1", true},
      {"board-preview-", false},
      {"board-preview-1", false},
      {"Main", false},
      {"main ", false},
      {"board", false},
      {"boards-1", false},
      {"Board-1", false},
      {"desktop-avatar", false},
      {"call-cameras", false},
      {"", false},
  };
  for (const auto& [label, allowed] : labels) {
    EXPECT_EQ(caller.call("board_drag_buttons", Json::object(), label), allowed ? idle : refused)
        << label;
  }
}

TEST_F(SystemCommandsTest, ProjectDirectoriesKeepTheKeysOfExistingAbsoluteFolders) {
  testing::TempFolder folder;
  const auto dir = folder / "project";
  std::filesystem::create_directories(dir);
  std::ofstream(folder / "file") << "x";
  std::filesystem::create_directory_symlink(dir, folder / "link");

  EXPECT_EQ(caller.call("available_project_directories", {{"paths", Json::array()}}), "[]");
  Json pairs = Json::array({
      Json::array({"kept", dir.string()}),
      Json::array({"file", (folder / "file").string()}),
      Json::array({"relative", "project"}),
      Json::array({"missing", (folder / "missing").string()}),
      Json::array({"untrimmed", " " + dir.string()}),
      Json::array({"nul", dir.string() + std::string("\0", 1)}),
      Json::array({"linked", (folder / "link").string()}),
      Json::array({"kept", dir.string() + "/"}),
  });
  EXPECT_EQ(caller.call("available_project_directories", {{"paths", pairs}}),
            R"(["kept","linked","kept"])");
}

TEST_F(SystemCommandsTest, ProjectDirectoryPairsMustBeTwoStrings) {
  const std::string prefix =
      "error: invalid args `paths` for command `available_project_directories`: ";
  const std::pair<Json, std::string> cases[] = {
      {Json::array({"a"}), "invalid type: string \"a\", expected a tuple of size 2"},
      {Json::array({Json::array({"a"})}), "invalid length 1, expected a tuple of size 2"},
      {Json::array({Json::array({"a", "/", "c"})}),
       "invalid length 3, expected fewer elements in array"},
      {Json::array({Json::array({"a", 1})}), "invalid type: integer `1`, expected a string"},
      {"x", "invalid type: string \"x\", expected a sequence"},
  };
  for (const auto& [paths, error] : cases) {
    EXPECT_EQ(caller.call("available_project_directories", {{"paths", paths}}), prefix + error)
        << paths;
  }
}

struct NameCase {
  const char* name;
  std::optional<std::string> computername;
  std::optional<std::string> hostname_script;  // nothing: no hostname program
  std::optional<std::string> hostname_variable;
  std::string expected;
};

TEST(ComputerNameTest, FirstNonEmptySourceWins) {
  const NameCase cases[] = {
      {"variable trimmed", "  studio-pc \t", "echo from-program", "other", "studio-pc"},
      {"blank variable, program output trimmed", " ", "printf '  from-program \\n'", "other",
       "from-program"},
      {"invalid variable skipped", "\xFF", "echo from-program", std::nullopt, "from-program"},
      {"program failing", std::nullopt, "echo ignored; exit 1", " from-hostname ", "from-hostname"},
      {"program silent", std::nullopt, "exit 0", std::nullopt, "Computer"},
      {"no program", std::nullopt, std::nullopt, "\xE3\x80\x80", "Computer"},
      {"lossy program output", std::nullopt, "printf 'a\\377b'", std::nullopt,
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    Environment::Map variables{{"PATH", (folder / "bin").string()}};
    if (c.computername) variables["COMPUTERNAME"] = *c.computername;
    if (c.hostname_variable) variables["HOSTNAME"] = *c.hostname_variable;
    if (c.hostname_script) testing::write_program(folder / "bin" / "hostname", *c.hostname_script);
    EXPECT_EQ(computer_name(Environment(variables)), c.expected);
  }
}

TEST(ComputerNameTest, TheCommandAnswersTheRealNameWithoutVariables) {
  utsname machine{};
  ASSERT_EQ(uname(&machine), 0);
  Environment environment{{{"PATH", "/usr/bin:/bin"}}};
  testing::CommandCaller<> caller{system_command_rows(environment)};
  EXPECT_EQ(caller.call("desktop_computer_name"), Json(std::string(machine.nodename)).dump());
}

}  // namespace
}  // namespace ruvovi
