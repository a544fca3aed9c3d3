#pragma once
// What command handlers and lifecycle code see of the window shell. The GTK
// implementation lives in shell/; tests use a headless fake.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ipc_channel.hpp"
#include "core/menu_model.hpp"
#include "core/request.hpp"
#include "core/result.hpp"

namespace ruvovi {

struct Size {
  double width = 0;
  double height = 0;
};

struct WindowSpec {
  std::string label;
  std::string url;  // a path of the application's origin ("index.html") or a full URL of it
  std::string title;
  Size size{800, 600};
  std::optional<Size> min_size;
  std::optional<Size> max_size;
  bool visible = true;
  bool focused = true;
  bool resizable = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool all_workspaces = false;
  bool skip_taskbar = false;
  bool menu_bar = true;  // shows the application menu bar when decorated
};

enum class WindowOp { Show, Hide, Focus, Unminimize, Destroy, Reload, OpenDevtools };

// The primary monitor's work area in physical pixels, with its scale factor.
struct Monitor {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double scale = 1.0;
};

struct RgbaImage {
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct TraySpec {
  std::string id;
  RgbaImage icon;
  std::string tooltip;
  Menu menu;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // "node", "*.exe"
};

using PickDone = std::move_only_function<void(std::optional<std::filesystem::path>)>;
using PathsDone = std::move_only_function<void(std::vector<std::filesystem::path>)>;
using ConfirmDone = std::move_only_function<void(bool)>;

enum class MessageKind { Info, Warning, Error };

// A message box belonging to the window labelled `parent`.
struct MessageDialog {
  std::string parent;
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  std::string ok_label = "OK";
  std::optional<std::string> cancel_label;  // none: the ok button alone
};

// A file chooser belonging to the window labelled `parent`.
struct FileDialog {
  std::string parent;
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> default_path;  // a folder to start in, or a file in one
  bool folders = false;                               // opening: folders rather than files
  bool multiple = false;                              // opening: more than one
};

enum class PageLoad { Started, Finished };

// A page's request to open a new window (window.open or a target link).
struct NewWindowRequest {
  std::string opener_label;
  std::string url;
  std::optional<Size> size;
  std::optional<std::pair<int, int>> position;
  bool from_app_page = false;  // asked by the opener's top-level page itself, not a frame in it
};

// What a producer gives with an event to learn when the page is done with it: the
// shell drops its copies once every page the event went to has run it, or at once
// when no page listens to it (see PageBudget).
using PageHold = std::shared_ptr<const void>;

// Every method is called on the main thread unless it says "any thread".
class Shell {
 public:
  virtual ~Shell() = default;

  // Windows.
  virtual bool window_exists(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual Result<void> create_window(const WindowSpec& spec) = 0;
  virtual void window_op(std::string_view label, WindowOp op) = 0;  // failures ignored
  virtual Result<void> set_window_position(std::string_view label, int x, int y) = 0;  // physical
  virtual std::optional<std::string> window_url(std::string_view label) = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;

  // Events (any thread). Payloads are JSON texts. An event reaches only pages that
  // listen to its name, in the order emitted.
  virtual Result<void> emit_all(std::string_view event, std::string payload_json,
                                PageHold hold = {}) = 0;
  virtual Result<void> emit_to(std::string_view label, std::string_view event,
                               std::string payload_json, PageHold hold = {}) = 0;
  virtual void send_channel(const IpcChannel& channel, std::string payload_json,
                            PageHold hold = {}) = 0;

  // Runs `fn` on the main thread (any thread).
  virtual void post_main(std::move_only_function<void()> fn) = 0;

  // Menu bar.
  virtual Menu default_app_menu() = 0;
  virtual Result<void> set_app_menu(const Menu& menu) = 0;

  // The application's default window icon, also the tray's image.
  virtual std::optional<RgbaImage> default_window_icon() = 0;

  // Tray.
  virtual bool tray_exists() = 0;
  virtual Result<void> create_tray(const TraySpec& spec) = 0;
  virtual Result<void> set_tray_icon(const RgbaImage& icon) = 0;
  virtual Result<void> set_tray_tooltip(std::string_view tooltip) = 0;
  virtual Result<void> set_tray_menu(const Menu& menu) = 0;

  // Dialogs: `done` runs once on the main thread, with nothing on cancel or failure.
  virtual void pick_folder(std::string title, PickDone done) = 0;
  virtual void pick_file(std::string title, std::vector<FileFilter> filters, PickDone done) = 0;
  virtual void pick_open(FileDialog dialog, PathsDone done) = 0;  // none on cancel or failure
  virtual void pick_save(FileDialog dialog, PickDone done) = 0;
  // `done` gets true when the ok button is chosen, false otherwise.
  virtual void show_message(MessageDialog dialog, ConfirmDone done) = 0;

  virtual Result<void> notify(std::string_view title, std::string_view body) = 0;

  // Folders.
  virtual Result<std::filesystem::path> app_data_dir() = 0;
  virtual std::filesystem::path resource_dir() = 0;

  // Ends the event loop with this exit code (any thread).
  virtual void exit(int code) = 0;
};

// What the application gives the shell; each runs on the main thread.
struct ShellHandlers {
  std::function<Result<void>()> setup;  // once, when the loop is ready
  std::function<void(const std::string& label, PageLoad load)> page_load;
  std::function<void(const std::string& id)> menu_event;
  std::function<void(const std::string& id)> tray_menu_event;
  std::function<bool(const std::string& label)> close_requested;  // true: the close is prevented
  std::function<void(std::vector<std::string> args, std::string cwd)> second_instance;
  std::function<void()> exit_event;
  std::function<bool(Request& request)> invoke;  // false: not found, request left unsettled
  // Whether the access list grants a plugin command to a window; unset: none is.
  std::function<bool(const std::string& label, std::string_view command)> plugin_allowed;
  // Answers a new-window request with the window to build, or nothing to refuse it.
  std::function<std::optional<WindowSpec>(const NewWindowRequest& request)> new_window;
};

}  // namespace ruvovi
