// The picker commands over a fake shell: titles, chosen paths, cancel, and a dialog
// that never answers because it could not be shown.
#include "desktop/pickers/picker_commands.hpp"

#include <gtest/gtest.h>

#include <condition_variable>

#include "desktop/command_caller.hpp"

namespace ruvovi {
namespace {

TEST(PickerCommandsTest, AnswerThePathChosenOrNullAndUseTheirTitles) {
  testing::CommandCaller<> caller{picker_command_rows()};
  caller.shell.next_pick = "/home/ana/progetti/caff\xC3\xA8 e t\xC3\xA8/";
  EXPECT_EQ(caller.call("pick_directory"), R"("/home/ana/progetti/caffè e tè/")");
  caller.shell.next_pick = "/opt/node/README.md";
  EXPECT_EQ(caller.call("pick_node_binary"), R"("/opt/node/README.md")");
  caller.shell.next_pick.reset();
  EXPECT_EQ(caller.call("pick_directory"), "null");
  EXPECT_EQ(caller.call("pick_node_binary"), "null");
  EXPECT_EQ(caller.shell.dialog_titles,
            (std::vector<std::string>{
                "Seleziona la cartella del progetto", "Seleziona l'ambiente locale",
                "Seleziona la cartella del progetto", "Seleziona l'ambiente locale"}));
}

TEST(PickerCommandsTest, PathBytesThatAreNotUtf8BecomeReplacementCharacters) {
  testing::CommandCaller<> caller{picker_command_rows()};
  caller.shell.next_pick = std::filesystem::path(
      "/tmp/a\xFF"
      "b");
  EXPECT_EQ(caller.call("pick_directory"),
            "\"/tmp/a\xEF\xBF\xBD"
            "b\"");
}

// A shell whose dialogs fail to show: the callback is dropped without a call.
struct DroppingDialogs : testing::FakeShell {
  void pick_folder(std::string, PickDone done) override { auto dropped = std::move(done); }
  void pick_file(std::string, std::vector<FileFilter>, PickDone done) override {
    auto dropped = std::move(done);
  }
};

TEST(PickerCommandsTest, ADialogThatCannotShowAnswersNull) {
  testing::CommandCaller<DroppingDialogs> caller{picker_command_rows()};
  EXPECT_EQ(caller.call("pick_directory"), "null");
  EXPECT_EQ(caller.call("pick_node_binary"), "null");
}

// A shell that answers later, as a real dialog does.
struct LateDialogs : testing::FakeShell {
  void pick_folder(std::string, PickDone done) override {
    std::lock_guard lock(mutex);
    pending.push_back(std::move(done));
    opened.notify_all();
  }
  void wait_for_dialogs(std::size_t count) {
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return pending.size() >= count; });
  }
  std::condition_variable opened;
  std::vector<PickDone> pending;
};

TEST(PickerCommandsTest, TwoOpenDialogsEachAnswerTheirOwnCall) {
  testing::CommandCaller<LateDialogs> caller{picker_command_rows()};
  auto first = caller.start("pick_directory");
  caller.shell.wait_for_dialogs(1);
  auto second = caller.start("pick_directory");
  caller.shell.wait_for_dialogs(2);
  caller.shell.pending[1]("/second");
  caller.shell.pending[0](std::nullopt);
  EXPECT_EQ(caller.text_of(std::move(first)), "null");
  EXPECT_EQ(caller.text_of(std::move(second)), R"("/second")");
}

}  // namespace
}  // namespace ruvovi
