#include "app/tray_state.hpp"

#include <cstdio>
#include <thread>

#include "app/lifecycle.hpp"
#include "app/tray_frames.hpp"
#include "app/tray_menu_id.hpp"
#include "app/zeziza_chat.hpp"
#include "core/json.hpp"

namespace ruvovi {
namespace {

constexpr auto kFramePeriod = std::chrono::milliseconds(160);

std::future<void> ready_future() {
  std::promise<void> done;
  done.set_value();
  return done.get_future();
}

// Stores the new status; false when it equals the stored one (the tray is left alone).
bool store_status(TrayState& tray, bool busy, std::vector<TrayProject> projects,
                  std::optional<TrayLabels> labels, TrayLabels& now) {
  std::lock_guard labels_lock(tray.labels_mutex);
  std::unique_lock projects_lock(tray.projects_mutex);
  if (tray.projects == projects && tray.busy == busy && (!labels || *labels == tray.labels))
    return false;
  if (labels) tray.labels = std::move(*labels);
  tray.projects = std::move(projects);
  now = tray.labels;
  projects_lock.unlock();
  return true;
}

Result<Answer> set_tray_status(Invocation& call) {
  RUVOVI_TRY(busy, call.args.required<bool>("busy"));
  RUVOVI_TRY(projects, call.args.required<std::vector<TrayProject>>("projects"));
  RUVOVI_TRY(labels, call.args.optional<TrayLabels>("labels"));
  auto* tray = call.app.states.get<TrayState>();
  if (!tray) return Answer(Json(nullptr));
  const std::vector<TrayProject> shown = projects;
  TrayLabels now;
  if (!store_status(*tray, busy, std::move(projects), std::move(labels), now))
    return Answer(Json(nullptr));
  tray->busy = busy;
  if (!busy) tray->next_frame = 0;
  Shell& shell = call.app.shell;
  if (!shell.tray_exists()) return Answer(Json(nullptr));
  if (auto set = shell.set_tray_menu(build_tray_menu(shown, now)); !set) return fail(set.error());
  const std::string tooltip = busy ? busy_tooltip(now) : std::string(kIdleTooltip);
  if (auto set = shell.set_tray_tooltip(tooltip); !set) return fail(set.error());
  if (!busy) (void)shell.set_tray_icon(tray->frames.front());
  return Answer(Json(nullptr));
}

}  // namespace

Result<void> create_tray(App& app) {
  auto icon = app.shell.default_window_icon();
  if (!icon) return fail("icona systray");
  auto tray = std::make_shared<TrayState>();
  tray->frames = build_tray_pulse_frames(*icon);
  app.states.manage(tray);
  TraySpec spec{"main", tray->frames.front(), std::string(kIdleTooltip), build_tray_menu({}, {})};
  if (auto made = app.shell.create_tray(spec); !made) return made;
  tray->ticker->app = &app;
  std::thread(tray_tick_loop, tray->ticker).detach();
  return {};
}

std::future<void> animate_tray_tick(App& app) {
  auto* tray = app.states.get<TrayState>();
  if (!tray || !tray->busy) return ready_future();
  const std::size_t at = tray->next_frame.fetch_add(1);
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // Busy is read again on the main thread: an idle status that came in after this
  // tick was posted has already set the idle image, which a late frame must not cover.
  app.shell.post_main(
      [&shell = app.shell, tray, frame = tray->frames[at % tray->frames.size()], done] {
        if (tray->busy && shell.tray_exists()) (void)shell.set_tray_icon(frame);
        done->set_value();
      });
  return finished;
}

void tray_tick_loop(std::shared_ptr<TrayTicker> ticker) {
  while (true) {
    std::this_thread::sleep_for(kFramePeriod);
    std::future<void> set;
    {
      std::lock_guard lock(ticker->mutex);
      if (!ticker->app) return;
      set = animate_tray_tick(*ticker->app);
    }
    set.wait();  // a frame posted as the loop ends never runs: the thread waits for good
  }
}

void stop_tray_animation(App& app) {
  auto* tray = app.states.get<TrayState>();
  if (!tray) return;
  std::lock_guard lock(tray->ticker->mutex);
  tray->ticker->app = nullptr;
}

void tray_menu_event(App& app, const std::string& id) {
  if (!is_tray_menu_id(id)) return;
  if (id == "tray-quit") return quit_app(app);
  if (id == "tray-zeziza") {
    if (auto opened = open_zeziza_chat_request(app, {}); !opened)
      std::fprintf(stderr, "[zeziza] Could not open chat: %s\n", opened.error().c_str());
    return;
  }
  show_main_window(app);
  (void)app.shell.emit_all("native-tray", json_text(Json(id)));
}

CommandTable tray_command_rows() {
  CommandTable rows;
  rows.push_back(sync_row("set_tray_status", set_tray_status));
  return rows;
}

}  // namespace ruvovi
