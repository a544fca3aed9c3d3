#include "shell/shell_core.hpp"

namespace ruvovi {
namespace {

void add_file_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& pattern : filter.patterns)
      gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// A folder starts the chooser there; a file starts it in its folder, and a saving
// chooser also offers the file's name.
void start_at(GtkFileChooser* chooser, const std::filesystem::path& path, bool save) {
  if (std::filesystem::is_directory(path)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (path.has_parent_path())
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  if (save) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

std::vector<std::filesystem::path> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::filesystem::path> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* file = files; file; file = file->next)
    paths.emplace_back(static_cast<char*>(file->data));
  g_slist_free_full(files, g_free);
  return paths;
}

}  // namespace

void show_file_chooser(ShellCore& core, const FileDialog& spec, bool save, PathsDone done) {
  GtkFileChooserAction action = save           ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : spec.folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                               : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      spec.title.c_str(), dialog_parent(core, spec.parent), action, "Annulla", GTK_RESPONSE_CANCEL,
      save ? "Salva" : "Seleziona", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  add_file_filters(chooser, spec.filters);
  gtk_file_chooser_set_select_multiple(chooser, !save && spec.multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
  if (spec.default_path) start_at(chooser, *spec.default_path, save);
  show_dialog(dialog, [done = std::move(done)](GtkDialog* accepted) mutable {
    done(accepted ? chosen_paths(GTK_FILE_CHOOSER(accepted))
                  : std::vector<std::filesystem::path>{});
  });
}

}  // namespace ruvovi
