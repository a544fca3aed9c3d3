// The dialog plugin: a message box and the open and save choosers of the calling
// window. Each answers when its user does; the main loop keeps running.
#include "core/text.hpp"
#include "shell/interface_plugins.hpp"

namespace ruvovi {

// A filter as the page gives it, {name, extensions}; "txt" becomes the pattern "*.txt".
template <>
struct ArgDecoder<FileFilter> {
  static Result<FileFilter> decode(const Json& value) {
    RUVOVI_TRY(record, RecordReader::open(value, "DialogFilter", 2));
    RUVOVI_TRY(name, record.required<std::string>(0, "name"));
    RUVOVI_TRY(extensions, record.required<std::vector<std::string>>(1, "extensions"));
    FileFilter filter{std::move(name), {}};
    for (const auto& extension : extensions) filter.patterns.push_back("*." + extension);
    return filter;
  }
};

namespace {

Result<FileDialog> file_dialog(const std::string& caller, const Args& args) {
  RUVOVI_TRY(title, args.optional<std::string>("title"));
  RUVOVI_TRY(filters, args.optional<std::vector<FileFilter>>("filters"));
  RUVOVI_TRY(default_path, args.optional<std::string>("defaultPath"));
  FileDialog dialog{.parent = caller,
                    .title = title.value_or(""),
                    .filters = std::move(filters).value_or(std::vector<FileFilter>{})};
  if (default_path) dialog.default_path = *default_path;
  return dialog;
}

MessageKind message_kind(const std::optional<std::string>& kind) {
  if (kind == "warning") return MessageKind::Warning;
  if (kind == "error") return MessageKind::Error;
  return MessageKind::Info;
}

Result<void> message(Shell& shell, const std::string& caller, const Args& args,
                     Responder& responder) {
  RUVOVI_TRY(text, args.required<std::string>("message"));
  RUVOVI_TRY(title, args.optional<std::string>("title"));
  RUVOVI_TRY(kind, args.optional<std::string>("kind"));
  RUVOVI_TRY(ok, args.optional<std::string>("okButtonLabel"));
  RUVOVI_TRY(cancel, args.optional<std::string>("cancelButtonLabel"));
  MessageDialog dialog{.parent = caller,
                       .title = title.value_or(""),
                       .message = std::move(text),
                       .kind = message_kind(kind),
                       .ok_label = ok.value_or("OK"),
                       .cancel_label = std::move(cancel)};
  shell.show_message(std::move(dialog), [responder = std::move(responder)](bool confirmed) mutable {
    responder.resolve(Json(confirmed));
  });
  return {};
}

// One path or null; with `multiple`, the list of every path chosen (null on cancel).
Result<void> open_file_dialog(Shell& shell, const std::string& caller, const Args& args,
                              Responder& responder) {
  RUVOVI_TRY(dialog, file_dialog(caller, args));
  RUVOVI_TRY(multiple, args.optional<bool>("multiple"));
  RUVOVI_TRY(directory, args.optional<bool>("directory"));
  const bool many = multiple.value_or(false);
  dialog.multiple = many;
  dialog.folders = directory.value_or(false);
  shell.pick_open(std::move(dialog), [responder = std::move(responder),
                                      many](std::vector<std::filesystem::path> paths) mutable {
    Json answer = nullptr;
    if (!paths.empty() && !many) answer = display_path(paths.front());
    if (!paths.empty() && many) {
      answer = Json::array();
      for (const auto& path : paths) answer.push_back(display_path(path));
    }
    responder.resolve(std::move(answer));
  });
  return {};
}

Result<void> save(Shell& shell, const std::string& caller, const Args& args, Responder& responder) {
  RUVOVI_TRY(dialog, file_dialog(caller, args));
  shell.pick_save(std::move(dialog), [responder = std::move(responder)](
                                         std::optional<std::filesystem::path> path) mutable {
    responder.resolve(path ? Json(display_path(*path)) : Json(nullptr));
  });
  return {};
}

}  // namespace

std::optional<Result<void>> dialog_plugin(Shell& shell, const std::string& caller,
                                          std::string_view command, const Args& args,
                                          Responder& responder) {
  if (command == "message") return message(shell, caller, args, responder);
  if (command == "open") return open_file_dialog(shell, caller, args, responder);
  if (command == "save") return save(shell, caller, args, responder);
  return std::nullopt;
}

}  // namespace ruvovi
