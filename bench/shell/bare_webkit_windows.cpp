// The floor under the application's memory at rest: a bare WebKitGTK program with the
// application's two windows, a 1440×900 one and a 128×148 one, each showing the
// interface folder's index.html through a custom scheme that serves the folder's
// files (a path without an extension is index.html). Runs until it is ended.
//   bare_webkit_windows <interface folder>
#include <filesystem>
#include <string>

#include "bare_webkit_context.hpp"

namespace {

std::filesystem::path interface_folder;

void on_request(WebKitURISchemeRequest* request, gpointer) {
  std::filesystem::path path = webkit_uri_scheme_request_get_path(request);
  if (!path.has_extension()) path = "/index.html";
  const std::filesystem::path file = interface_folder / path.relative_path();
  gchar* contents = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(file.c_str(), &contents, &size, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(contents, static_cast<gssize>(size), g_free);
  gchar* type = g_content_type_guess(file.c_str(), nullptr, 0, nullptr);
  gchar* mime = g_content_type_get_mime_type(type);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), mime);
  g_free(mime);
  g_free(type);
  g_object_unref(stream);
}

void show_window(WebKitWebContext* context, int width, int height, const char* uri) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, uri);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  interface_folder = argv[1];
  WebKitWebContext* context = bare_web_context(on_request);
  if (!context) return 1;
  show_window(context, 1440, 900, "bare://localhost/index.html");
  show_window(context, 128, 148, "bare://localhost/desktop-avatar");
  gtk_main();
  return 0;
}
