// pick_directory and pick_node_binary on the real GTK shell under Xvfb: the dialog
// comes up with its title, Escape cancels it (null), and a folder typed into its
// location entry is picked, its name not ASCII. xdotool plays the user.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/dispatcher.hpp"
#include "desktop/pickers/picker_commands.hpp"
#include "desktop/temp_folder.hpp"
#include "platform/child_process.hpp"
#include "shell/gtk_shell.hpp"

namespace ruvovi {
namespace {

using namespace std::chrono_literals;

// Runs xdotool with these arguments and answers its exit code.
int xdotool(std::vector<std::string> arguments) {
  const auto& environment = Environment::process();
  auto program = find_program("xdotool", environment.get("PATH").value_or(""));
  if (!program) return -1;
  auto child =
      spawn_child({.program = *program, .args = std::move(arguments), .environment = environment});
  return child ? (*child)->wait().code() : -1;
}

// Waits for a window with this exact title and gives it the keyboard focus.
bool focus_window_titled(const std::string& title) {
  for (int tries = 0; tries < 200; ++tries) {
    if (xdotool(
            {"search", "--onlyvisible", "--name", "^" + title + "$", "windowfocus", "--sync"}) == 0)
      return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

class PickerE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = GtkShell::create(
        {"com.rovidarari.ruvovi.pickers-e2e", "Pickers", "0",
         [](std::string_view) { return Result<std::optional<AssetBody>>(std::nullopt); }});
    ASSERT_TRUE(made.has_value()) << made.error();
    shell = std::move(*made);
  }

  // Runs the shell's loop on this thread while `drive` plays the user on another.
  void run_with(std::function<void()> drive) {
    Runtime runtime{2, 4};
    States states;
    App app{*shell, runtime, states};
    Dispatcher dispatcher{app, picker_command_rows()};
    start = [&](const std::string& name) {
      auto settled = std::make_shared<std::promise<std::string>>();
      auto answer = settled->get_future();
      shell->post_main([&dispatcher, name, settled] {
        Request request{name, Json::object(), "main", Responder([settled](Result<Answer> r) {
                          settled->set_value(r ? answer_json_text(*r) : "error: " + r.error());
                        })};
        dispatcher.dispatch(request);
      });
      return answer;
    };
    ShellHandlers handlers;
    handlers.setup = [&]() -> Result<void> {
      std::thread([&, drive] {
        drive();
        shell->exit(0);
      }).detach();
      return {};
    };
    auto ran = shell->run(std::move(handlers), std::nullopt);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    runtime.stop();
  }

  static std::string answer_of(std::future<std::string>& answer) {
    if (answer.wait_for(30s) != std::future_status::ready) return "unsettled";
    return answer.get();
  }

  std::unique_ptr<GtkShell> shell;
  std::function<std::future<std::string>(const std::string&)> start;
};

TEST_F(PickerE2eTest, CancelAnswersNullAndATypedFolderIsPicked) {
  testing::TempFolder folder;
  const auto project = folder / "caff\xC3\xA8 e t\xC3\xA8";  // not ASCII: the answer is UTF-8
  std::filesystem::create_directories(project);
  std::string cancelled_directory, cancelled_binary, picked;
  bool directory_dialog = false, binary_dialog = false, picked_dialog = false;

  run_with([&] {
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
    xdotool({"type", "--delay", "20", project.string()});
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
