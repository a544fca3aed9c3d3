#pragma once
// The terminals' managed state: open sessions by id ("term-" and a number counted
// from 1, never reused). Each session runs two threads, its reader and its exit
// watcher; the state waits for them before it goes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/result.hpp"
#include "desktop/terminal/shell_launch.hpp"
#include "desktop/terminal/terminal_session.hpp"
#include "desktop/terminal/thread_count.hpp"
#include "platform/page_budget.hpp"
#include "platform/pty.hpp"

namespace ruvovi {
struct App;
}

namespace ruvovi::terminal {

class TerminalState {
 public:
  using PlacesSource = std::function<TerminalPlaces(App&)>;

  explicit TerminalState(PlacesSource places = application_places_of,
                         engine::NodeVersionProbe probe = engine::probe_node_version);
  TerminalState(const TerminalState&) = delete;
  // Ends every session and waits for their threads.
  ~TerminalState();

  // Blocks (the Node search, the start): callers run it on the blocking pool.
  Result<std::string> open(App& app, PtySize size);
  // Queues the input; rejects "Terminale chiuso" for an id that is not open.
  Result<void> write(const std::string& id, std::string_view data);
  Result<void> resize(const std::string& id, PtySize size);
  // Kills every process of the shell's session, then releases the session.
  void close(const std::string& id);
  // At exit: closes every session and waits for their threads (which end as soon
  // as their shells are gone), so none outlives the application.
  void close_all();

 private:
  static TerminalPlaces application_places_of(App& app);
  void start_threads(App& app, const std::string& id, std::shared_ptr<SharedMaster> master,
                     std::shared_ptr<PageBudget> budget, std::unique_ptr<ChildProcess> shell);
  void start_counted(std::move_only_function<void()> body);
  void remove_ended(const std::string& id);

  PlacesSource places_;
  engine::NodeVersionProbe probe_;
  std::atomic<std::uint64_t> counter_{1};
  std::mutex mutex_;
  std::unordered_map<std::string, TerminalSession> sessions_;
  ThreadCount threads_;
};

// Terminal sizes are never below 10 columns and 2 rows.
PtySize clamped_size(std::uint16_t cols, std::uint16_t rows);

}  // namespace ruvovi::terminal
