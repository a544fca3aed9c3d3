#include "desktop/pickers/picker_commands.hpp"

#include "core/text.hpp"
#include "engine/dialog_reply.hpp"

namespace ruvovi {
namespace {

constexpr std::string_view kDirectoryTitle = "Seleziona la cartella del progetto";
constexpr std::string_view kNodeBinaryTitle = "Seleziona l'ambiente locale";

enum class PickerKind { Folder, File };

// Dialogs are built on the main thread; the reply comes back by callback. A dialog
// that could not be shown drops its callback, and the reply is nothing.
void open_dialog(Shell& shell, PickerKind kind, std::string_view title, PickDone done) {
  shell.post_main([&shell, kind, title, done = std::move(done)]() mutable {
    if (kind == PickerKind::Folder) {
      shell.pick_folder(std::string(title), std::move(done));
    } else {
      shell.pick_file(std::string(title), {}, std::move(done));
    }
  });
}

asio::awaitable<Result<Answer>> pick(Shell& shell, PickerKind kind, std::string_view title) {
  auto open = [&shell, kind, title](PickDone done) {
    open_dialog(shell, kind, title, std::move(done));
  };
  auto chosen = co_await engine::wait_dialog_reply(std::move(open));
  co_return Answer(chosen ? Json(display_path(*chosen)) : Json(nullptr));
}

AsyncEntry picker(PickerKind kind, std::string_view title) {
  return [kind, title](Invocation& inv) { return pick(inv.app.shell, kind, title); };
}

}  // namespace

CommandTable picker_command_rows() {
  CommandTable rows;
  rows.push_back(async_row("pick_directory", picker(PickerKind::Folder, kDirectoryTitle)));
  rows.push_back(async_row("pick_node_binary", picker(PickerKind::File, kNodeBinaryTitle)));
  return rows;
}

}  // namespace ruvovi
