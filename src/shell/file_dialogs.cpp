#include "shell/shell_core.hpp"

namespace ruvovi {
namespace {

struct PendingPick {
  PickDone done;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingPick*>(data);
  std::optional<std::filesystem::path> picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      picked = std::filesystem::path(file);
      g_free(file);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  auto done = std::move(pending->done);
  delete pending;
  done(std::move(picked));
}

GtkWindow* dialog_parent(ShellCore& core) {
  if (AppWindow* main = core.find("main");
      main && gtk_widget_get_visible(GTK_WIDGET(main->window))) {
    return main->window;
  }
  return nullptr;
}

}  // namespace

void add_file_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& pattern : filter.patterns)
      gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

void show_file_chooser(ShellCore& core, const std::string& title, GtkFileChooserAction action,
                       const std::vector<FileFilter>& filters, PickDone done) {
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title.c_str(), dialog_parent(core), action, "Annulla",
                                  GTK_RESPONSE_CANCEL, "Seleziona", GTK_RESPONSE_ACCEPT, nullptr);
  add_file_filters(GTK_FILE_CHOOSER(dialog), filters);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new PendingPick{std::move(done)});
  gtk_widget_show(dialog);
}

}  // namespace ruvovi
