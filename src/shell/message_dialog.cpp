#include "shell/shell_core.hpp"

namespace ruvovi {
namespace {

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

}  // namespace

void show_message_dialog(ShellCore& core, const MessageDialog& spec, ConfirmDone done) {
  GtkWidget* dialog =
      gtk_message_dialog_new(dialog_parent(core, spec.parent), GtkDialogFlags{},
                             message_type(spec.kind), GTK_BUTTONS_NONE, "%s", spec.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
  if (spec.cancel_label)
    gtk_dialog_add_button(GTK_DIALOG(dialog), spec.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), spec.ok_label.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  show_dialog(dialog,
              [done = std::move(done)](GtkDialog* accepted) mutable { done(accepted != nullptr); });
}

}  // namespace ruvovi
