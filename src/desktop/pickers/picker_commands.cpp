#include "desktop/pickers/picker_commands.hpp"

#include <memory>
#include <optional>

#include "core/oneshot.hpp"
#include "core/text.hpp"

namespace ruvovi {
namespace {

constexpr std::string_view kDirectoryTitle = "Seleziona la cartella del progetto";
constexpr std::string_view kNodeBinaryTitle = "Seleziona l'ambiente locale";

using PickedPath = std::optional<std::string>;

// The dialog's one reply. If the shell drops the callback unanswered (the dialog
// could not be shown), the reply is nothing, so no call waits for ever.
class PickReply {
 public:
  explicit PickReply(std::shared_ptr<Oneshot<PickedPath>> reply) : reply_(std::move(reply)) {}
  PickReply(PickReply&&) noexcept = default;
  PickReply& operator=(PickReply&&) = delete;
  ~PickReply() {
    if (reply_) reply_->set(std::nullopt);
  }

  void operator()(std::optional<std::filesystem::path> chosen) {
    reply_->set(chosen ? PickedPath(display_path(*chosen)) : std::nullopt);
  }

 private:
  std::shared_ptr<Oneshot<PickedPath>> reply_;
};

enum class PickerKind { Folder, File };

asio::awaitable<Result<Answer>> pick(Shell& shell, PickerKind kind, std::string_view title) {
  auto reply = Oneshot<PickedPath>::make();
  // Dialogs are built on the main thread; the reply comes back by callback.
  shell.post_main([&shell, kind, title, done = PickReply(reply)]() mutable {
    if (kind == PickerKind::Folder) {
      shell.pick_folder(std::string(title), std::move(done));
    } else {
      shell.pick_file(std::string(title), {}, std::move(done));
    }
  });
  PickedPath chosen = co_await reply->wait();
  co_return Answer(chosen ? Json(std::move(*chosen)) : Json(nullptr));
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
