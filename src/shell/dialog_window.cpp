// A dialog of one of our windows, answered without blocking the main loop.
#include "shell/shell_core.hpp"

namespace ruvovi {
namespace {

struct PendingAnswer {
  DialogAnswer answer;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto answer = std::exchange(static_cast<PendingAnswer*>(data)->answer, nullptr);
  answer(response == GTK_RESPONSE_ACCEPT ? dialog : nullptr);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The dialog is gone: answered, or destroyed with its parent before it was.
void on_dialog_gone(gpointer data, GClosure*) {
  auto* pending = static_cast<PendingAnswer*>(data);
  if (pending->answer) pending->answer(nullptr);
  delete pending;
}

}  // namespace

GtkWindow* dialog_parent(ShellCore& core, std::string_view label) {
  AppWindow* window = core.find(label);
  if (!window || !gtk_widget_get_visible(GTK_WIDGET(window->window))) return nullptr;
  return window->window;
}

void show_dialog(GtkWidget* dialog, DialogAnswer answer) {
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response),
                        new PendingAnswer{std::move(answer)}, on_dialog_gone, GConnectFlags{});
  gtk_widget_show(dialog);
}

}  // namespace ruvovi
