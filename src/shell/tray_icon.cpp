#include "shell/tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>

#include "shell/shell_core.hpp"

namespace ruvovi {
namespace {

// The busy pulse has eight frames; beyond this the oldest image not shown goes.
constexpr std::size_t kKeptImages = 16;

bool same_image(const RgbaImage& a, const RgbaImage& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

}  // namespace

Result<void> write_png(const RgbaImage& image, const std::filesystem::path& path) {
  RUVOVI_TRY(pixbuf, new_pixbuf(image));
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
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  std::error_code ignored;
  for (const auto& written : written_)
    std::filesystem::remove(folder_ / (written.name + ".png"), ignored);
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

Result<std::string> TrayIcon::icon_name(const RgbaImage& icon) {
  auto found = std::ranges::find_if(
      written_, [&](const WrittenImage& w) { return same_image(w.image, icon); });
  if (found != written_.end()) return found->name;
  std::string name = "tray-" + id_ + "-" + std::to_string(next_name_++);
  if (auto written = write_png(icon, folder_ / (name + ".png")); !written)
    return fail(written.error());
  if (written_.size() >= kKeptImages) {
    const char* shown = app_indicator_get_icon(indicator_);
    auto oldest = std::ranges::find_if(
        written_, [&](const WrittenImage& w) { return !shown || w.name != shown; });
    std::error_code ignored;
    std::filesystem::remove(folder_ / (oldest->name + ".png"), ignored);
    written_.erase(oldest);
  }
  written_.push_back({icon, name});
  return name;
}

Result<void> TrayIcon::set_icon(const RgbaImage& icon) {
  RUVOVI_TRY(name, icon_name(icon));
  app_indicator_set_icon_full(indicator_, name.c_str(), tooltip_.c_str());
  return {};
}

void TrayIcon::set_tooltip(std::string_view tooltip) {
  tooltip_ = std::string(tooltip);
  app_indicator_set_title(indicator_, tooltip_.c_str());
}

void TrayIcon::set_menu(const Menu& menu) {
  // Our own reference: the indicator drops its one when it is given the next menu.
  GtkWidget* fresh = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
  fill_menu_shell(core_, GTK_MENU_SHELL(fresh), menu.entries, nullptr, nullptr, true);
  gtk_widget_show_all(fresh);
  app_indicator_set_menu(indicator_, GTK_MENU(fresh));
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  menu_ = fresh;
}

}  // namespace ruvovi
