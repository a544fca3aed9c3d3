// The dialog plugin: a message box and the open and save choosers, parented to the
// calling window. Each answers when the user does; the main loop keeps running.
#include "shell/plugin_commands.hpp"

namespace ruvovi {
namespace {

struct PendingDialog {
  Responder responder;
  bool message = false;
  bool multiple = false;
};

Json chosen_paths(GtkFileChooser* chooser, bool multiple) {
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  Json paths = Json::array();
  for (GSList* file = files; file; file = file->next)
    paths.push_back(static_cast<char*>(file->data));
  g_slist_free_full(files, g_free);
  if (multiple) return paths;
  return paths.empty() ? Json(nullptr) : paths.front();
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  Json answer = nullptr;
  if (pending->message) {
    answer = response == GTK_RESPONSE_OK;
  } else if (response == GTK_RESPONSE_ACCEPT) {
    answer = chosen_paths(GTK_FILE_CHOOSER(dialog), pending->multiple);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->responder.resolve(std::move(answer));
  delete pending;
}

void run_dialog(GtkWidget* dialog, PendingDialog pending) {
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response),
                   new PendingDialog(std::move(pending)));
  gtk_widget_show(dialog);
}

Result<std::vector<FileFilter>> filters_arg(const Args& args) {
  RUVOVI_TRY(raw, args.optional<Json>("filters"));
  std::vector<FileFilter> filters;
  if (!raw) return filters;
  if (!raw->is_array()) return fail(args.wrap("filters", "invalid type, expected a sequence"));
  for (const auto& entry : *raw) {
    const Json* name = entry.is_object() && entry.contains("name") ? &entry["name"] : nullptr;
    const Json* extensions =
        entry.is_object() && entry.contains("extensions") ? &entry["extensions"] : nullptr;
    if (!name || !name->is_string() || !extensions || !extensions->is_array())
      return fail(args.wrap("filters", "a filter needs a name and its extensions"));
    FileFilter filter{name->get<std::string>(), {}};
    for (const auto& extension : *extensions) {
      if (!extension.is_string()) return fail(args.wrap("filters", "an extension is a string"));
      filter.patterns.push_back("*." + extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

Result<void> message(AppWindow& caller, const Args& args, Responder& responder) {
  RUVOVI_TRY(text, args.required<std::string>("message"));
  RUVOVI_TRY(title, args.optional<std::string>("title"));
  RUVOVI_TRY(kind, args.optional<std::string>("kind"));
  RUVOVI_TRY(ok, args.optional<std::string>("okButtonLabel"));
  RUVOVI_TRY(cancel, args.optional<std::string>("cancelButtonLabel"));
  GtkWidget* dialog = gtk_message_dialog_new(caller.window, GTK_DIALOG_DESTROY_WITH_PARENT,
                                             message_type(kind.value_or("info")), GTK_BUTTONS_NONE,
                                             "%s", text.c_str());
  if (title) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
  if (cancel) gtk_dialog_add_button(GTK_DIALOG(dialog), cancel->c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), ok.value_or("OK").c_str(), GTK_RESPONSE_OK);
  run_dialog(dialog, {std::move(responder), true, false});
  return {};
}

Result<void> chooser(AppWindow& caller, const Args& args, Responder& responder, bool save) {
  RUVOVI_TRY(title, args.optional<std::string>("title"));
  RUVOVI_TRY(filters, filters_arg(args));
  RUVOVI_TRY(default_path, args.optional<std::string>("defaultPath"));
  RUVOVI_TRY(multiple, args.optional<bool>("multiple"));
  RUVOVI_TRY(directory, args.optional<bool>("directory"));
  GtkFileChooserAction action = save                        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory.value_or(false) ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.value_or("").c_str(), caller.window, action, "Annulla", GTK_RESPONSE_CANCEL,
      save ? "Salva" : "Seleziona", GTK_RESPONSE_ACCEPT, nullptr);
  auto* file_chooser = GTK_FILE_CHOOSER(dialog);
  add_file_filters(file_chooser, filters);
  bool many = !save && multiple.value_or(false);
  gtk_file_chooser_set_select_multiple(file_chooser, many);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
  if (default_path) {
    std::filesystem::path path(*default_path);
    if (std::filesystem::is_directory(path)) {
      gtk_file_chooser_set_current_folder(file_chooser, path.c_str());
    } else {
      if (path.has_parent_path())
        gtk_file_chooser_set_current_folder(file_chooser, path.parent_path().c_str());
      if (save) gtk_file_chooser_set_current_name(file_chooser, path.filename().c_str());
    }
  }
  run_dialog(dialog, {std::move(responder), false, many});
  return {};
}

}  // namespace

std::optional<Result<void>> dialog_plugin(AppWindow& caller, std::string_view command,
                                          const Args& args, Responder& responder) {
  if (command == "message") return message(caller, args, responder);
  if (command == "open") return chooser(caller, args, responder, false);
  if (command == "save") return chooser(caller, args, responder, true);
  return std::nullopt;
}

}  // namespace ruvovi
