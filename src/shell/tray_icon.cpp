#include "shell/tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include "shell/shell_core.hpp"

namespace ruvovi {

Result<void> write_png(const RgbaImage& image, const std::filesystem::path& path) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return fail("the tray image's pixels do not match its size");
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
      image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr);
  GError* error = nullptr;
  gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) return fail(take_error_text(error, "cannot write the tray image"));
  return {};
}

TrayIcon::TrayIcon(ShellCore& core, std::filesystem::path folder, std::string id)
    : core_(core), folder_(std::move(folder)), id_(std::move(id)) {}

TrayIcon::~TrayIcon() {
  if (indicator_) g_object_unref(indicator_);
  if (menu_) gtk_widget_destroy(menu_);
  std::error_code ignored;
  if (!current_file_.empty()) std::filesystem::remove(current_file_, ignored);
}

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(ShellCore& core, const TraySpec& spec) {
  if (!core.runtime_folder) return fail(core.runtime_folder.error());
  std::unique_ptr<TrayIcon> tray(new TrayIcon(core, *core.runtime_folder, spec.id));
  tray->tooltip_ = spec.tooltip;
  std::string indicator_id = core.options.identifier + "-" + spec.id;
  tray->indicator_ = app_indicator_new_with_path(
      indicator_id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS, tray->folder_.c_str());
  if (!tray->indicator_) return fail("cannot create the tray icon");
  tray->set_menu(spec.menu);
  if (auto shown = tray->set_icon(spec.icon); !shown) return fail(shown.error());
  tray->set_tooltip(spec.tooltip);
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

Result<void> TrayIcon::set_icon(const RgbaImage& icon) {
  const std::string name = "tray-" + id_ + "-" + std::to_string(frame_++);
  const auto file = folder_ / (name + ".png");
  if (auto written = write_png(icon, file); !written) return fail(written.error());
  app_indicator_set_icon_full(indicator_, name.c_str(), tooltip_.c_str());
  std::error_code ignored;
  if (!current_file_.empty()) std::filesystem::remove(current_file_, ignored);
  current_file_ = file;
  return {};
}

void TrayIcon::set_tooltip(std::string_view tooltip) {
  tooltip_ = std::string(tooltip);
  app_indicator_set_title(indicator_, tooltip_.c_str());
}

void TrayIcon::set_menu(const Menu& menu) {
  GtkWidget* fresh = gtk_menu_new();
  fill_menu_shell(core_, GTK_MENU_SHELL(fresh), menu.entries, nullptr, nullptr, true);
  gtk_widget_show_all(fresh);
  app_indicator_set_menu(indicator_, GTK_MENU(fresh));
  if (menu_) gtk_widget_destroy(menu_);
  menu_ = fresh;
}

}  // namespace ruvovi
