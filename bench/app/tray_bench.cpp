// Run under tools/with-desktop. The main thread's time for one busy animation tick
// of the real shell's tray, beside a bare AppIndicator switch between two PNGs
// already written, in the same run.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdlib>
#include <filesystem>

#include "app/app_icon.hpp"
#include "app/tray_frames.hpp"
#include "app/tray_state.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/tray_icon.hpp"

namespace ruvovi {
namespace {

std::filesystem::path bench_folder() {
  auto folder = std::filesystem::temp_directory_path() / ("tray-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  return folder;
}

// Runs the main loop until `done` is ready, as the main thread does for a tick.
void run_until(std::future<void>& done) {
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    g_main_context_iteration(nullptr, TRUE);
}

void BM_BusyTrayTickOnTheMainThread(benchmark::State& state) {
  const auto folder = bench_folder();
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  auto shell = GtkShell::create(
      ShellOptions{"com.rovidarari.tray-bench", "Bench", "0", {}, draw_app_icon()});
  if (!shell) return state.SkipWithError(shell.error().c_str());
  Runtime runtime{1, 1};
  States states;
  App app{**shell, runtime, states};
  if (!create_tray(app)) return state.SkipWithError("no tray");
  stop_tray_animation(app);  // the benchmark ticks by hand
  states.get<TrayState>()->busy = true;
  for (int warm = 0; warm < 8; ++warm) {
    auto done = animate_tray_tick(app);
    run_until(done);
  }
  for (auto _ : state) {
    auto done = animate_tray_tick(app);
    run_until(done);
  }
  std::filesystem::remove_all(folder);
}

void BM_BareIndicatorIconSwitch(benchmark::State& state) {
  const auto folder = bench_folder();
  const auto frames = build_tray_pulse_frames(draw_app_icon());
  for (int k = 0; k < 2; ++k) {
    if (!write_png(frames[k * 4], folder / ("bare-" + std::to_string(k) + ".png")))
      return state.SkipWithError("cannot write the frames");
  }
  AppIndicator* indicator = app_indicator_new_with_path(
      "tray-bench-bare", "bare-0", APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
  GtkWidget* menu = gtk_menu_new();
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  int k = 0;
  for (auto _ : state) {
    app_indicator_set_icon_full(indicator, (k++ % 2) ? "bare-1" : "bare-0", "Bench");
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  g_object_unref(indicator);
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_BusyTrayTickOnTheMainThread)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareIndicatorIconSwitch)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ruvovi
