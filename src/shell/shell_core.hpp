#pragma once
// What the GTK shell's parts share. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/shell.hpp"
#include "shell/page_queue.hpp"
#include "shell/payload_store.hpp"
#include "shell/push_inbox.hpp"
#include "shell/shell_options.hpp"
#include "shell/single_instance.hpp"

namespace ruvovi {

struct ShellCore;
class TrayIcon;

struct AppWindow {
  ShellCore* core = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  GtkBox* box = nullptr;
  WebKitWebView* view = nullptr;
  GtkAccelGroup* accelerators = nullptr;
  GtkWidget* menu_bar = nullptr;
  bool shows_app_menu = false;    // decorated windows that asked for the menu bar
  bool shown_when_ready = false;  // opened by a page: shown once WebKit says it is ready
  std::optional<Size> min_size;
  std::optional<Size> max_size;
  PageQueue page;             // what waits for its page
  std::string message_token;  // the current page's bridge's, for its script messages
};

struct ShellCore {
  Shell* shell = nullptr;  // the interface over this core
  ShellOptions options;
  ShellHandlers handlers;
  WebKitWebContext* context = nullptr;
  std::map<std::string, std::unique_ptr<AppWindow>, std::less<>> windows;
  std::optional<Menu> app_menu;
  PushInbox inbox;        // pushes on their way to the main thread
  guint stall_watch = 0;  // checks running batches while any runs
  PayloadStore payloads;
  std::string request_secret;  // carried by every command request of the bridge
  std::string open_token;      // marks a new-window request of a top-level page of ours
  WebKitUserContentManager* open_marked_by = nullptr;  // the bridge that marked the next one
  std::unique_ptr<TrayIcon> tray;
  Result<std::filesystem::path> runtime_folder = fail("no runtime folder yet");
  std::optional<InstanceListener> instance;
  int exit_code = 0;
  bool loop_running = false;
  bool exit_requested = false;

  AppWindow* find(std::string_view label);
  AppWindow* find(WebKitWebView* view);
};

// A GLib error's message (freeing the error), or `fallback` when there is none.
std::string take_error_text(GError* error, const char* fallback);

// A pixbuf holding a copy of the image's pixels (rgba_pixbuf.cpp).
Result<GdkPixbuf*> new_pixbuf(const RgbaImage& image);

// Ends the main loop with `code` (gtk_shell.cpp).
void request_exit(ShellCore& core, int code);

// Windows (app_window.cpp).
Result<AppWindow*> build_window(ShellCore& core, const WindowSpec& spec, WebKitWebView* related);
void apply_window_op(AppWindow& window, WindowOp op);
void apply_size_limits(AppWindow& window);  // the window's min_size and max_size
void install_menu_bar(AppWindow& window, const Menu& menu);
void close_window_request(AppWindow& window);

// Webviews (webview_signals.cpp).
// The bridge and the handler of its new-window marks, on a webview's content manager.
void add_bridge(ShellCore& core, WebKitUserContentManager* content);
void connect_webview_signals(AppWindow& window);

// The application's scheme (app_scheme.cpp) and its IPC endpoint (ipc_endpoint.cpp).
void register_app_scheme(ShellCore& core);
void answer_ipc(ShellCore& core, WebKitURISchemeRequest* request, std::string command);
// A command of `window`'s page, however it came, settled through `responder`.
void run_command(ShellCore& core, AppWindow& window, std::string command, Payload payload,
                 Responder responder);
// A command's JSON arguments as the bridge sends them (none: an empty object).
Result<Payload> json_payload(std::string_view body);
// The window whose bridge sent `request`, or none when the request does not prove
// it comes from the bridge of a top-level page of ours (its body is not read).
AppWindow* bridge_caller(ShellCore& core, WebKitURISchemeRequest* request);
void answer_with(WebKitURISchemeRequest* request, int status, std::string body,
                 const char* mime_type);
void answer_status(WebKitURISchemeRequest* request, int status, std::string_view text);
void answer_body(WebKitURISchemeRequest* request, std::string body, const char* mime_type);
std::string read_request_body(WebKitURISchemeRequest* request);

// Pushes to pages (page_push.cpp): from any thread, in order, to the windows
// whose page listens; each window's page runs them in batches, one at a time.
bool shows_app_page(const AppWindow& window);
void post_push(ShellCore& core, PagePush push);
void answer_payload(ShellCore& core, WebKitURISchemeRequest* request, std::string_view ticket);
// The bridge's word of the event names its page listens to.
void answer_listen(ShellCore& core, WebKitURISchemeRequest* request);

// Commands as script messages (message_invoke.cpp): the handler on a webview's content
// manager, and the bridge's word of the token its messages will carry.
void add_message_invoke(ShellCore& core, WebKitUserContentManager* content);
void answer_window_token(ShellCore& core, WebKitURISchemeRequest* request);

// Menus (menu_widgets.cpp): `window` is the menu bar's window, or none for the tray.
void fill_menu_shell(ShellCore& core, GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                     AppWindow* window, GtkAccelGroup* accelerators, bool tray);

// Dialogs (dialog_window.cpp, file_dialogs.cpp, message_dialog.cpp).
// The window labelled `label` when it is shown, else none.
GtkWindow* dialog_parent(ShellCore& core, std::string_view label);
// Gets the dialog when its GTK_RESPONSE_ACCEPT button is chosen, none otherwise.
using DialogAnswer = std::move_only_function<void(GtkDialog* accepted)>;
// Shows `dialog`, modal to its parent and destroyed with it; `answer` runs once, when
// it is answered or destroyed unanswered, and the dialog is destroyed after.
void show_dialog(GtkWidget* dialog, DialogAnswer answer);
void show_file_chooser(ShellCore& core, const FileDialog& spec, bool save, PathsDone done);
void show_message_dialog(ShellCore& core, const MessageDialog& spec, ConfirmDone done);

// Notifications (desktop_notification.cpp).
Result<void> show_notification(ShellCore& core, std::string_view title, std::string_view body);

}  // namespace ruvovi
