#include "desktop/terminal/terminal_state.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include "core/app.hpp"
#include "core/text.hpp"
#include "desktop/terminal/terminal_events.hpp"
#include "desktop/terminal/terminal_reader.hpp"
#include "platform/login_shell.hpp"
#include "platform/session_kill.hpp"

namespace ruvovi::terminal {

PtySize clamped_size(std::uint16_t cols, std::uint16_t rows) {
  return PtySize{std::max<std::uint16_t>(rows, 2), std::max<std::uint16_t>(cols, 10)};
}

TerminalState::TerminalState(PlacesSource places, engine::NodeVersionProbe probe)
    : places_(std::move(places)), probe_(std::move(probe)) {}

TerminalState::~TerminalState() { close_all(); }

TerminalPlaces TerminalState::application_places_of(App& app) {
  return {login_shell(), engine::application_places(app.shell)};
}

Result<std::string> TerminalState::open(App& app, PtySize size) {
  const TerminalPlaces places = places_(app);
  const std::string base_path = terminal_base_path(places.engine, probe_);
  auto pty = open_pty(size);
  if (!pty) return fail("Impossibile aprire il terminale: " + pty.error());
  auto shell = spawn_child(shell_spawn_options(places, base_path, pty->slave));
  if (!shell) {
    return fail("Impossibile avviare " + display_path(places.shell) + ": " + shell.error());
  }
  RUVOVI_TRY(master, SharedMaster::make(std::move(pty->master)));
  RUVOVI_TRY(budget, PageBudget::make(kPageBudgetBytes));
  const std::string id = "term-" + std::to_string(counter_.fetch_add(1));
  {
    std::lock_guard lock(mutex_);
    sessions_.insert_or_assign(id, TerminalSession((*shell)->pid(), master));
  }
  start_threads(app, id, std::move(master), std::move(budget), std::move(*shell));
  return id;
}

void TerminalState::start_threads(App& app, const std::string& id,
                                  std::shared_ptr<SharedMaster> master,
                                  std::shared_ptr<PageBudget> budget,
                                  std::unique_ptr<ChildProcess> shell) {
  Shell& events = app.shell;
  start_counted([master = std::move(master), budget = std::move(budget), id, &events]() mutable {
    run_terminal_reader(std::move(master), std::move(budget), id, events);
  });
  start_counted([this, shell = std::move(shell), id, &events] {
    const int code = shell->wait().code();  // negative when waiting failed
    remove_ended(id);
    emit_terminal_exit(events, id, code >= 0 ? std::optional<int>(code) : std::nullopt);
  });
}

void TerminalState::start_counted(std::move_only_function<void()> body) {
  threads_.started();
  try {
    std::thread([this, body = std::move(body)]() mutable {
      body();
      threads_.ended();
    }).detach();
  } catch (...) {
    threads_.ended();
    throw;
  }
}

void TerminalState::remove_ended(const std::string& id) {
  std::lock_guard lock(mutex_);
  sessions_.erase(id);
}

Result<void> TerminalState::write(const std::string& id, std::string_view data) {
  std::shared_ptr<SharedMaster> master;
  {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(id);
    if (found == sessions_.end()) return fail("Terminale chiuso");
    master = found->second.master();
  }
  return master->queue_input(data);
}

Result<void> TerminalState::resize(const std::string& id, PtySize size) {
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return {};
  return resize_pty(found->second.master()->fd(), size);
}

void TerminalState::close(const std::string& id) {
  std::optional<TerminalSession> taken;
  {
    std::lock_guard lock(mutex_);
    auto node = sessions_.extract(id);
    if (node.empty()) return;
    taken.emplace(std::move(node.mapped()));
  }
  kill_session(taken->shell_pid());
}

void TerminalState::close_all() {
  std::vector<TerminalSession> taken;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, session] : sessions_) taken.push_back(std::move(session));
    sessions_.clear();
  }
  for (const auto& session : taken) kill_session(session.shell_pid());
  taken.clear();
  threads_.wait_idle();
}

}  // namespace ruvovi::terminal
