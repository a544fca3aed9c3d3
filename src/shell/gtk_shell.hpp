#pragma once
// The window shell on GTK 3 and WebKitGTK 4.1: windows by label, the
// application's scheme with the embedded interface and the command bridge, pushes
// to pages, menus, tray, dialogs and notifications.
#include <memory>
#include <optional>

#include "core/shell.hpp"
#include "shell/shell_options.hpp"
#include "shell/single_instance.hpp"

namespace ruvovi {

struct ShellCore;

class GtkShell final : public Shell {
 public:
  // Opens the display (X11) and the web context.
  static Result<std::unique_ptr<GtkShell>> create(ShellOptions options);
  ~GtkShell() override;

  // Runs the event loop on this (the main) thread: the set-up hook when it is
  // ready, handlers meanwhile, the exit event at its end. A second launch reaching
  // `instance` calls the second-instance handler. Returns the exit code, or the
  // set-up hook's failure.
  Result<int> run(ShellHandlers handlers, std::optional<InstanceListener> instance);

  bool window_exists(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  Result<void> create_window(const WindowSpec& spec) override;
  void window_op(std::string_view label, WindowOp op) override;
  Result<void> set_window_position(std::string_view label, int x, int y) override;
  std::optional<std::string> window_url(std::string_view label) override;
  Result<std::optional<Monitor>> primary_monitor() override;

  Result<void> emit_all(std::string_view event, std::string payload_json,
                        PageHold hold = {}) override;
  Result<void> emit_to(std::string_view label, std::string_view event, std::string payload_json,
                       PageHold hold = {}) override;
  void send_channel(const IpcChannel& channel, std::string payload_json,
                    PageHold hold = {}) override;
  void post_main(std::move_only_function<void()> fn) override;

  Menu default_app_menu() override;
  Result<void> set_app_menu(const Menu& menu) override;

  std::optional<RgbaImage> default_window_icon() override;

  bool tray_exists() override;
  Result<void> create_tray(const TraySpec& spec) override;
  Result<void> set_tray_icon(const RgbaImage& icon) override;
  Result<void> set_tray_tooltip(std::string_view tooltip) override;
  Result<void> set_tray_menu(const Menu& menu) override;

  void pick_folder(std::string title, PickDone done) override;
  void pick_file(std::string title, std::vector<FileFilter> filters, PickDone done) override;
  void pick_open(FileDialog dialog, PathsDone done) override;
  void pick_save(FileDialog dialog, PickDone done) override;
  void show_message(MessageDialog dialog, ConfirmDone done) override;
  Result<void> notify(std::string_view title, std::string_view body) override;

  Result<std::filesystem::path> app_data_dir() override;
  std::filesystem::path resource_dir() override;
  void exit(int code) override;

 private:
  explicit GtkShell(std::unique_ptr<ShellCore> core);
  std::unique_ptr<ShellCore> core_;
};

}  // namespace ruvovi
