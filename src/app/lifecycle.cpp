#include "app/lifecycle.hpp"

#include "app/call_window.hpp"
#include "app/tray_menu_id.hpp"
#include "core/json.hpp"

namespace ruvovi {
namespace {

constexpr std::string_view kMainLabel = "main";

void call(const std::function<void(App&)>& hook, App& app) {
  if (hook) hook(app);
}

}  // namespace

Lifecycle::Lifecycle(App& app, std::optional<WindowSpec> main_window, LifecycleServices services)
    : app_(app), main_window_(std::move(main_window)), services_(std::move(services)) {}

Result<void> Lifecycle::ensure_main_window() {
  if (app_.shell.window_exists(kMainLabel)) return {};
  if (!main_window_) return {};
  return app_.shell.create_window(*main_window_);
}

void Lifecycle::show_main_window() {
  if (!app_.shell.window_exists(kMainLabel)) (void)ensure_main_window();
  if (!app_.shell.window_exists(kMainLabel)) return;
  app_.shell.window_op(kMainLabel, WindowOp::Unminimize);
  app_.shell.window_op(kMainLabel, WindowOp::Show);
  app_.shell.window_op(kMainLabel, WindowOp::Focus);
}

void Lifecycle::quit_app() {
  call(services_.discard_free_engines, app_);
  app_.shell.post_main([&shell = app_.shell] {
    const auto labels = shell.window_labels();
    for (const auto& label : labels) shell.window_op(label, WindowOp::Hide);
    for (const auto& label : labels) shell.window_op(label, WindowOp::Destroy);
    shell.exit(0);
  });
}

void Lifecycle::on_main_page_load(const std::string& label, PageLoad load) {
  if (label != kMainLabel) return;
  if (load == PageLoad::Started) return call(services_.reset_native_calls, app_);
  if (main_shown_.exchange(true)) return;
  app_.shell.window_op(kMainLabel, WindowOp::Show);
  app_.shell.window_op(kMainLabel, WindowOp::Focus);
}

void Lifecycle::on_menu_event(const std::string& id) {
  if (is_tray_menu_id(id)) return;
  if (id == "file-reload") return app_.shell.window_op(kMainLabel, WindowOp::Reload);
  if (id == "inspect") return app_.shell.window_op(kMainLabel, WindowOp::OpenDevtools);
  (void)app_.shell.emit_all("native-menu", Json(id).dump());
}

bool Lifecycle::on_main_close_requested(const std::string& label) {
  if (label != kMainLabel) return false;
  app_.shell.window_op(kMainLabel, WindowOp::Hide);
  return true;
}

void Lifecycle::on_second_instance(const std::vector<std::string>&, const std::string&) {
  show_main_window();
}

void Lifecycle::on_exit() {
  call(services_.reset_native_calls, app_);
  call(services_.end_child_processes, app_);
}

std::optional<WindowSpec> Lifecycle::open_call_window(const NewWindowRequest& request) {
  // Only the main page itself may open it: not another window, not a frame inside it.
  if (request.opener_label != kMainLabel || !request.from_app_page ||
      !app_.shell.window_exists(kMainLabel))
    return std::nullopt;
  auto main_url = app_.shell.window_url(kMainLabel);
  if (!main_url) return std::nullopt;
  auto allowed = call_window_url(*main_url);
  if (!allowed || request.url != *allowed) return std::nullopt;
  if (app_.shell.window_exists(kCallWindowLabel)) return std::nullopt;
  return call_window_spec(request.url);
}

Result<void> ensure_main_window(App& app) {
  if (auto* lifecycle = app.states.get<Lifecycle>()) return lifecycle->ensure_main_window();
  return fail("the application lifecycle is not set up");
}

void show_main_window(App& app) {
  if (auto* lifecycle = app.states.get<Lifecycle>()) lifecycle->show_main_window();
}

void quit_app(App& app) {
  if (auto* lifecycle = app.states.get<Lifecycle>()) lifecycle->quit_app();
}

}  // namespace ruvovi
