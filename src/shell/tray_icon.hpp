#pragma once
// The tray icon on Ayatana AppIndicator. The indicator takes icons by file name,
// so every image is written as a PNG into the private runtime folder under a new
// name; the tooltip becomes the indicator's title.
#include <filesystem>
#include <memory>
#include <string>

#include "core/shell.hpp"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace ruvovi {

struct ShellCore;

// Writes an RGBA image as a PNG file.
Result<void> write_png(const RgbaImage& image, const std::filesystem::path& path);

class TrayIcon {
 public:
  static Result<std::unique_ptr<TrayIcon>> create(ShellCore& core, const TraySpec& spec);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  Result<void> set_icon(const RgbaImage& icon);
  void set_tooltip(std::string_view tooltip);
  void set_menu(const Menu& menu);

 private:
  TrayIcon(ShellCore& core, std::filesystem::path folder, std::string id);

  ShellCore& core_;
  std::filesystem::path folder_;
  std::string id_;
  std::string tooltip_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  unsigned frame_ = 0;
  std::filesystem::path current_file_;
};

}  // namespace ruvovi
