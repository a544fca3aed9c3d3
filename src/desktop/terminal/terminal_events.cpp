#include "desktop/terminal/terminal_events.hpp"

#include "core/json.hpp"

namespace ruvovi::terminal {

void emit_terminal_data(Shell& shell, const std::string& id, std::string text, PageBudget& budget) {
  std::string payload = Json{{"data", std::move(text)}, {"id", id}}.dump();
  PageHold hold = budget.take(payload.size());
  (void)shell.emit_all("terminal-data", std::move(payload), std::move(hold));
}

void emit_terminal_exit(Shell& shell, const std::string& id, std::optional<int> code) {
  Json payload{{"code", code ? Json(*code) : Json(nullptr)}, {"id", id}};
  (void)shell.emit_all("terminal-exit", payload.dump());
}

}  // namespace ruvovi::terminal
