#pragma once
// A headless Shell that records what it was asked, for handler tests.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/shell.hpp"

namespace ruvovi::testing {

struct EmittedEvent {
  std::string target;  // "*" for every webview, else the window label
  std::string event;
  std::string payload_json;
};

struct ChannelMessage {
  IpcChannel channel;
  std::string payload_json;
};

class FakeShell : public Shell {
 public:
  bool window_exists(std::string_view label) override {
    std::lock_guard lock(mutex);
    return windows.contains(std::string(label));
  }
  std::vector<std::string> window_labels() override {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& [label, spec] : windows) out.push_back(label);
    return out;
  }
  Result<void> create_window(const WindowSpec& spec) override {
    std::lock_guard lock(mutex);
    if (!fail_next_window.empty()) return fail(std::exchange(fail_next_window, {}));
    windows[spec.label] = spec;
    return {};
  }
  void window_op(std::string_view label, WindowOp op) override {
    std::lock_guard lock(mutex);
    ops.emplace_back(std::string(label), op);
    if (op == WindowOp::Destroy) windows.erase(std::string(label));
  }
  Result<void> set_window_position(std::string_view label, int x, int y) override {
    std::lock_guard lock(mutex);
    positions[std::string(label)] = {x, y};
    return {};
  }
  std::optional<std::string> window_url(std::string_view label) override {
    std::lock_guard lock(mutex);
    auto it = urls.find(std::string(label));
    if (it == urls.end()) return std::nullopt;
    return it->second;
  }
  Result<std::optional<Monitor>> primary_monitor() override { return monitor; }

  // A page runs what it is sent once the main thread gets past it.
  Result<void> emit_all(std::string_view event, std::string payload_json,
                        PageHold hold = {}) override {
    {
      std::lock_guard lock(mutex);
      events.push_back({"*", std::string(event), std::move(payload_json)});
    }
    ran_on_main(std::move(hold));
    return {};
  }
  Result<void> emit_to(std::string_view label, std::string_view event, std::string payload_json,
                       PageHold hold = {}) override {
    {
      std::lock_guard lock(mutex);
      events.push_back({std::string(label), std::string(event), std::move(payload_json)});
    }
    ran_on_main(std::move(hold));
    return {};
  }
  void send_channel(const IpcChannel& channel, std::string payload_json,
                    PageHold hold = {}) override {
    {
      std::lock_guard lock(mutex);
      channel_messages.push_back({channel, std::move(payload_json)});
    }
    ran_on_main(std::move(hold));
  }
  void post_main(std::move_only_function<void()> fn) override { fn(); }

  Menu default_app_menu() override { return default_menu; }
  Result<void> set_app_menu(const Menu& menu) override {
    std::lock_guard lock(mutex);
    app_menu = menu;
    return {};
  }

  std::optional<RgbaImage> default_window_icon() override { return icon; }

  bool tray_exists() override {
    std::lock_guard lock(mutex);
    return tray.has_value();
  }
  Result<void> create_tray(const TraySpec& spec) override {
    std::lock_guard lock(mutex);
    tray = spec;
    return {};
  }
  Result<void> set_tray_icon(const RgbaImage& icon) override {
    std::lock_guard lock(mutex);
    if (tray) tray->icon = icon;
    return {};
  }
  Result<void> set_tray_tooltip(std::string_view tooltip) override {
    std::lock_guard lock(mutex);
    if (tray) tray->tooltip = std::string(tooltip);
    return {};
  }
  Result<void> set_tray_menu(const Menu& menu) override {
    std::lock_guard lock(mutex);
    if (tray) tray->menu = menu;
    return {};
  }

  void pick_folder(std::string title, PickDone done) override {
    dialog_titles.push_back(std::move(title));
    done(next_pick);
  }
  void pick_file(std::string title, std::vector<FileFilter>, PickDone done) override {
    dialog_titles.push_back(std::move(title));
    done(next_pick);
  }
  void pick_open(FileDialog dialog, PathsDone done) override {
    opened.push_back(std::move(dialog));
    done(next_paths);
  }
  void pick_save(FileDialog dialog, PickDone done) override {
    saved.push_back(std::move(dialog));
    done(next_pick);
  }
  void show_message(MessageDialog dialog, ConfirmDone done) override {
    messages.push_back(std::move(dialog));
    done(next_confirm);
  }

  Result<void> notify(std::string_view title, std::string_view body) override {
    std::lock_guard lock(mutex);
    notifications.emplace_back(std::string(title), std::string(body));
    return {};
  }

  Result<std::filesystem::path> app_data_dir() override { return data_dir; }
  std::filesystem::path resource_dir() override { return resources; }
  void exit(int code) override {
    std::lock_guard lock(mutex);
    exit_code = code;
  }

  void ran_on_main(PageHold hold) {
    if (!hold) return;
    {
      std::lock_guard lock(mutex);
      if (pages_stopped) return kept_holds.push_back(std::move(hold));
    }
    post_main([hold = std::move(hold)] {});
  }
  // While stopped, pages keep what they are sent without running it.
  void stop_pages() {
    std::lock_guard lock(mutex);
    pages_stopped = true;
  }
  void run_pages() {
    std::vector<PageHold> ran;
    std::lock_guard lock(mutex);
    pages_stopped = false;
    ran.swap(kept_holds);
  }

  std::vector<EmittedEvent> events_named(std::string_view name) {
    std::lock_guard lock(mutex);
    std::vector<EmittedEvent> out;
    for (const auto& e : events) {
      if (e.event == name) out.push_back(e);
    }
    return out;
  }

  std::mutex mutex;
  std::map<std::string, WindowSpec> windows;
  std::map<std::string, std::string> urls;
  std::map<std::string, std::pair<int, int>> positions;
  std::vector<std::pair<std::string, WindowOp>> ops;
  std::string fail_next_window;
  std::optional<Monitor> monitor;
  std::vector<EmittedEvent> events;
  std::vector<ChannelMessage> channel_messages;
  bool pages_stopped = false;
  std::vector<PageHold> kept_holds;
  Menu default_menu;
  std::optional<Menu> app_menu;
  std::optional<RgbaImage> icon;
  std::optional<TraySpec> tray;
  std::vector<std::string> dialog_titles;
  std::optional<std::filesystem::path> next_pick;
  std::vector<FileDialog> opened;
  std::vector<FileDialog> saved;
  std::vector<std::filesystem::path> next_paths;
  std::vector<MessageDialog> messages;
  bool next_confirm = false;
  std::vector<std::pair<std::string, std::string>> notifications;
  std::filesystem::path data_dir = "/nonexistent";
  std::filesystem::path resources = "/nonexistent";
  std::optional<int> exit_code;
};

}  // namespace ruvovi::testing
