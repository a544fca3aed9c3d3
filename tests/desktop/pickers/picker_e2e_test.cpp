// pick_directory and pick_node_binary on the real GTK shell under Xvfb: the dialog
// comes up with its title, Escape cancels it (null), and a folder typed into its
// location entry is picked, its name not ASCII. xdotool plays the user.
#include <gtest/gtest.h>

#include "desktop/gtk_shell_fixture.hpp"
#include "desktop/pickers/picker_commands.hpp"
#include "support/temp_folder.hpp"

namespace ruvovi {
namespace {

using namespace std::chrono_literals;
using testing::focus_window_titled;
using testing::x_tool;
using testing::xdotool;

using PickerE2eTest = testing::GtkShellTest;

// xdotool types a letter missing from the keyboard map by remapping a spare key for a
// moment, which a loaded server can see too late (the letter is lost); an Italian map
// holds "è" itself.
struct ItalianKeyboard {
  ItalianKeyboard() { EXPECT_EQ(x_tool("setxkbmap", {"it"}), 0); }
  ~ItalianKeyboard() { x_tool("setxkbmap", {"us"}); }
};

TEST_F(PickerE2eTest, CancelAnswersNullAndATypedFolderIsPicked) {
  testing::TempFolder folder;
  const auto project = folder / "caff\xC3\xA8 e t\xC3\xA8";  // not ASCII: the answer is UTF-8
  std::filesystem::create_directories(project);
  std::string cancelled_directory, cancelled_binary, picked;
  bool directory_dialog = false, binary_dialog = false, picked_dialog = false;

  run_with(picker_command_rows(), [&] {
    auto first = start("pick_directory");
    directory_dialog = focus_window_titled("Seleziona la cartella del progetto");
    xdotool({"key", "Escape"});
    cancelled_directory = answer_of(first);

    auto second = start("pick_node_binary");
    binary_dialog = focus_window_titled("Seleziona l'ambiente locale");
    xdotool({"key", "Escape"});
    cancelled_binary = answer_of(second);

    auto third = start("pick_directory");
    picked_dialog = focus_window_titled("Seleziona la cartella del progetto");
    // Out of the recent files, into the location entry, then the folder's path.
    xdotool({"key", "alt+Home"});
    std::this_thread::sleep_for(500ms);
    xdotool({"key", "ctrl+l"});
    {
      ItalianKeyboard keyboard;
      xdotool({"type", "--delay", "20", project.string()});
    }
    std::this_thread::sleep_for(500ms);
    xdotool({"key", "Return"});
    picked = answer_of(third);
  });

  EXPECT_TRUE(directory_dialog);
  EXPECT_TRUE(binary_dialog);
  EXPECT_TRUE(picked_dialog);
  EXPECT_EQ(cancelled_directory, "null");
  EXPECT_EQ(cancelled_binary, "null");
  EXPECT_EQ(picked, Json(project.string()).dump());
}

}  // namespace
}  // namespace ruvovi
