#include "desktop/terminal/terminal_commands.hpp"

#include <exception>

#include "desktop/terminal/terminal_state.hpp"

namespace ruvovi::terminal {
namespace {

Result<TerminalState*> state_of(const Invocation& inv) {
  return inv.app.states.require<TerminalState>("TerminalState");
}

Result<Answer> null_answer(Result<void> outcome) {
  if (!outcome) return fail(std::move(outcome.error()));
  return Answer(Json(nullptr));
}

asio::awaitable<Result<Answer>> open(Invocation& inv) {
  RUVOVI_CO_TRY(cols, inv.args.required<std::uint16_t>("cols"));
  RUVOVI_CO_TRY(rows, inv.args.required<std::uint16_t>("rows"));
  RUVOVI_CO_TRY(state, state_of(inv));
  App& app = inv.app;
  auto start = [state, &app, size = clamped_size(cols, rows)] { return state->open(app, size); };
  try {
    RUVOVI_CO_TRY(id, co_await app.runtime.blocking(std::move(start)));
    co_return Answer(Json(std::move(id)));
  } catch (const std::exception& error) {
    co_return fail(error.what());
  }
}

Result<Answer> write(Invocation& inv) {
  RUVOVI_TRY(id, inv.args.required<std::string>("id"));
  RUVOVI_TRY(data, inv.args.required<std::string>("data"));
  RUVOVI_TRY(state, state_of(inv));
  return null_answer(state->write(id, data));
}

Result<Answer> resize(Invocation& inv) {
  RUVOVI_TRY(id, inv.args.required<std::string>("id"));
  RUVOVI_TRY(cols, inv.args.required<std::uint16_t>("cols"));
  RUVOVI_TRY(rows, inv.args.required<std::uint16_t>("rows"));
  RUVOVI_TRY(state, state_of(inv));
  return null_answer(state->resize(id, clamped_size(cols, rows)));
}

Result<Answer> close(Invocation& inv) {
  RUVOVI_TRY(id, inv.args.required<std::string>("id"));
  RUVOVI_TRY(state, state_of(inv));
  state->close(id);
  return Answer(Json(nullptr));
}

}  // namespace

CommandTable terminal_command_rows() {
  CommandTable rows;
  rows.push_back(async_row("terminal_open", open));
  rows.push_back(sync_row("terminal_write", write));
  rows.push_back(sync_row("terminal_resize", resize));
  rows.push_back(sync_row("terminal_close", close));
  return rows;
}

}  // namespace ruvovi::terminal
