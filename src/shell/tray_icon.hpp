#pragma once
// The tray icon on Ayatana AppIndicator. The indicator takes icons by file name,
// so each distinct image is written once as a PNG into the private runtime folder
// and kept; showing it again only switches the indicator's icon name. The tooltip
// becomes the indicator's title.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
  struct WrittenImage {
    RgbaImage image;
    std::string name;
  };

  TrayIcon(ShellCore& core, std::filesystem::path folder, std::string id);
  // The icon name of an image, written the first time it is seen.
  Result<std::string> icon_name(const RgbaImage& icon);

  ShellCore& core_;
  std::filesystem::path folder_;
  std::string id_;
  std::string tooltip_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  unsigned next_name_ = 0;
  std::vector<WrittenImage> written_;  // oldest first
};

}  // namespace ruvovi
