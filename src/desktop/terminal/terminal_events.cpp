#include "desktop/terminal/terminal_events.hpp"

#include "core/json.hpp"
#include "core/json_string.hpp"

namespace ruvovi::terminal {

void emit_terminal_data(Shell& shell, const std::string& id, std::string_view text,
                        PageBudget& budget) {
  std::string payload = "{\"data\":";
  append_json_string(payload, text);
  payload += ",\"id\":";
  append_json_string(payload, id);
  payload += '}';
  PageHold hold = budget.take(payload.size());
  (void)shell.emit_all("terminal-data", std::move(payload), std::move(hold));
}

void emit_terminal_exit(Shell& shell, const std::string& id, std::optional<int> code) {
  Json payload{{"code", code ? Json(*code) : Json(nullptr)}, {"id", id}};
  (void)shell.emit_all("terminal-exit", payload.dump());
}

}  // namespace ruvovi::terminal
