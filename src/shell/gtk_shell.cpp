#include "shell/gtk_shell.hpp"

#include <glib-unix.h>

#include <list>

#include "shell/app_folders.hpp"
#include "shell/bridge_secret.hpp"
#include "shell/default_menu.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell_core.hpp"
#include "shell/tray_icon.hpp"

namespace ruvovi {
namespace {

// Connections read at once; one beyond them ends the oldest (a real launch sends
// its message at once, so only a peer that sends nothing is ever ended so).
constexpr std::size_t kConcurrentHandOvers = 64;

// A second launch's connection, read by the main loop as its bytes arrive and
// dropped when its time is up, so no peer can stall the loop or hold a thread.
struct HandOverWatch {
  ShellCore* core;
  PendingHandOver pending;
  guint read_source = 0;
  guint time_source = 0;
};

std::list<HandOverWatch*> watched_hand_overs;

void end_watch(HandOverWatch* watch) {
  g_source_remove(watch->read_source);
  g_source_remove(watch->time_source);
  watched_hand_overs.remove(watch);
  delete watch;
}

gboolean on_hand_over_readable(gint, GIOCondition, gpointer data) {
  auto* watch = static_cast<HandOverWatch*>(data);
  auto step = watch->pending.read_waiting();
  if (!step) return G_SOURCE_CONTINUE;
  ShellCore& core = *watch->core;
  if (*step && core.handlers.second_instance)
    core.handlers.second_instance(std::move((*step)->args), std::move((*step)->cwd));
  end_watch(watch);
  return G_SOURCE_CONTINUE;  // its source is already removed
}

gboolean on_hand_over_late(gpointer data) {
  end_watch(static_cast<HandOverWatch*>(data));
  return G_SOURCE_CONTINUE;  // its source is already removed
}

gboolean on_second_launch(gint, GIOCondition, gpointer data) {
  auto& core = *static_cast<ShellCore*>(data);
  while (true) {
    UniqueFd connection = core.instance->accept_connection();
    if (!connection) break;
    if (watched_hand_overs.size() >= kConcurrentHandOvers) end_watch(watched_hand_overs.front());
    auto* watch = new HandOverWatch{&core, PendingHandOver(std::move(connection))};
    watched_hand_overs.push_back(watch);
    watch->read_source =
        g_unix_fd_add(watch->pending.fd(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                      on_hand_over_readable, watch);
    watch->time_source = g_timeout_add(kHandOverMilliseconds, on_hand_over_late, watch);
  }
  return G_SOURCE_CONTINUE;
}

// A chooser answering its first chosen path, or none.
void pick_one(ShellCore& core, const FileDialog& dialog, bool save, PickDone done) {
  show_file_chooser(core, dialog, save,
                    [done = std::move(done)](std::vector<std::filesystem::path> paths) mutable {
                      if (paths.empty()) return done(std::nullopt);
                      done(std::move(paths.front()));
                    });
}

}  // namespace

void request_exit(ShellCore& core, int code) {
  core.exit_code = code;
  core.exit_requested = true;
  if (core.loop_running) gtk_main_quit();
}

GtkShell::GtkShell(std::unique_ptr<ShellCore> core) : core_(std::move(core)) {
  core_->shell = this;
}

GtkShell::~GtkShell() = default;

Result<std::unique_ptr<GtkShell>> GtkShell::create(ShellOptions options) {
  mark_main_thread();
  g_set_prgname(options.identifier.c_str());
  // X11 everywhere, so placement and keep-above also work under XWayland.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the X display");
  auto core = std::make_unique<ShellCore>();
  core->options = std::move(options);
  RUVOVI_TRY(request_secret, new_bridge_secret());
  RUVOVI_TRY(open_token, new_bridge_secret());
  core->request_secret = std::move(request_secret);
  core->open_token = std::move(open_token);
  core->context = webkit_web_context_get_default();
  register_app_scheme(*core);
  core->runtime_folder = private_runtime_folder(core->options.identifier, Environment::process());
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(core)));
}

Result<int> GtkShell::run(ShellHandlers handlers, std::optional<InstanceListener> instance) {
  ShellCore& core = *core_;
  core.handlers = std::move(handlers);
  core.instance = std::move(instance);
  std::optional<std::string> setup_failure;
  post_to_main([&core, &setup_failure] {
    if (!core.handlers.setup) return;
    auto done = core.handlers.setup();
    if (done) return;
    setup_failure = "error encountered during setup hook: " + done.error();
    request_exit(core, 101);
  });
  guint watch =
      core.instance ? g_unix_fd_add(core.instance->fd(), G_IO_IN, on_second_launch, &core) : 0;

  core.loop_running = true;
  gtk_main();
  core.loop_running = false;
  if (watch) g_source_remove(watch);
  if (setup_failure) return fail(*setup_failure);

  if (core.handlers.exit_event) core.handlers.exit_event();
  for (const auto& label : window_labels()) window_op(label, WindowOp::Destroy);
  core.tray.reset();
  if (core.stall_watch) g_source_remove(std::exchange(core.stall_watch, 0));
  // Released last: until then a second launch finds this one, never starting beside it.
  core.instance.reset();
  return core.exit_code;
}

bool GtkShell::window_exists(std::string_view label) { return core_->find(label) != nullptr; }

std::vector<std::string> GtkShell::window_labels() {
  std::vector<std::string> labels;
  for (const auto& [label, window] : core_->windows) labels.push_back(label);
  return labels;
}

Result<void> GtkShell::create_window(const WindowSpec& spec) {
  RUVOVI_TRY(window, build_window(*core_, spec, nullptr));
  (void)window;
  return {};
}

void GtkShell::window_op(std::string_view label, WindowOp op) {
  if (AppWindow* window = core_->find(label)) apply_window_op(*window, op);
}

Result<void> GtkShell::set_window_position(std::string_view label, int x, int y) {
  AppWindow* window = core_->find(label);
  if (!window) return fail("window not found");
  int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window->window)));
  gtk_window_move(window->window, x / scale, y / scale);
  return {};
}

std::optional<std::string> GtkShell::window_url(std::string_view label) {
  AppWindow* window = core_->find(label);
  if (!window) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(window->view);
  if (!uri) return std::nullopt;
  return std::string(uri);
}

Result<std::optional<Monitor>> GtkShell::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no display");
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::optional<Monitor>{};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return std::optional<Monitor>(Monitor{area.x * scale, area.y * scale, area.width * scale,
                                        area.height * scale, static_cast<double>(scale)});
}

Result<void> GtkShell::emit_all(std::string_view event, std::string payload_json, PageHold hold) {
  post_push(*core_, {std::nullopt, std::string(event), std::nullopt, std::move(payload_json),
                     std::move(hold)});
  return {};
}

Result<void> GtkShell::emit_to(std::string_view label, std::string_view event,
                               std::string payload_json, PageHold hold) {
  post_push(*core_, {std::string(label), std::string(event), std::nullopt, std::move(payload_json),
                     std::move(hold)});
  return {};
}

void GtkShell::send_channel(const IpcChannel& channel, std::string payload_json, PageHold hold) {
  post_push(*core_,
            {channel.window_label, {}, channel.id, std::move(payload_json), std::move(hold)});
}

void GtkShell::post_main(std::move_only_function<void()> fn) { post_to_main(std::move(fn)); }

Menu GtkShell::default_app_menu() { return default_menu_model(); }

Result<void> GtkShell::set_app_menu(const Menu& menu) {
  core_->app_menu = menu;
  for (auto& [label, window] : core_->windows) {
    if (window->shows_app_menu) install_menu_bar(*window, menu);
  }
  return {};
}

std::optional<RgbaImage> GtkShell::default_window_icon() { return core_->options.icon; }

bool GtkShell::tray_exists() { return core_->tray != nullptr; }

Result<void> GtkShell::create_tray(const TraySpec& spec) {
  if (!core_->runtime_folder) return fail(core_->runtime_folder.error());
  RUVOVI_TRY(tray, TrayIcon::create(*core_, spec));
  core_->tray = std::move(tray);
  return {};
}

Result<void> GtkShell::set_tray_icon(const RgbaImage& icon) {
  if (!core_->tray) return fail("there is no tray icon");
  return core_->tray->set_icon(icon);
}

Result<void> GtkShell::set_tray_tooltip(std::string_view tooltip) {
  if (!core_->tray) return fail("there is no tray icon");
  core_->tray->set_tooltip(tooltip);
  return {};
}

Result<void> GtkShell::set_tray_menu(const Menu& menu) {
  if (!core_->tray) return fail("there is no tray icon");
  core_->tray->set_menu(menu);
  return {};
}

void GtkShell::pick_folder(std::string title, PickDone done) {
  pick_one(*core_, {.parent = "main", .title = std::move(title), .folders = true}, false,
           std::move(done));
}

void GtkShell::pick_file(std::string title, std::vector<FileFilter> filters, PickDone done) {
  pick_one(*core_, {.parent = "main", .title = std::move(title), .filters = std::move(filters)},
           false, std::move(done));
}

void GtkShell::pick_open(FileDialog dialog, PathsDone done) {
  show_file_chooser(*core_, dialog, false, std::move(done));
}

void GtkShell::pick_save(FileDialog dialog, PickDone done) {
  pick_one(*core_, dialog, true, std::move(done));
}

void GtkShell::show_message(MessageDialog dialog, ConfirmDone done) {
  show_message_dialog(*core_, dialog, std::move(done));
}

Result<void> GtkShell::notify(std::string_view title, std::string_view body) {
  return show_notification(*core_, title, body);
}

Result<std::filesystem::path> GtkShell::app_data_dir() {
  return app_data_folder(core_->options.identifier, Environment::process());
}

std::filesystem::path GtkShell::resource_dir() { return executable_folder(); }

void GtkShell::exit(int code) {
  post_to_main([&core = *core_, code] { request_exit(core, code); });
}

}  // namespace ruvovi
