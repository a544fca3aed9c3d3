#include "core/dispatcher.hpp"

#include <exception>
#include <stdexcept>

namespace ruvovi {
namespace {

std::string escaped_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

asio::awaitable<void> run_async(AsyncEntry entry, Invocation invocation, Responder responder) {
  Result<Answer> outcome = fail("");
  try {
    outcome = co_await entry(invocation);
  } catch (...) {
    outcome = fail(escaped_text(std::current_exception()));
  }
  responder.settle(std::move(outcome));
}

}  // namespace

Dispatcher::Dispatcher(App& app, CommandTable table) : app_(app) {
  for (auto& row : table) {
    std::string name = row.name;
    if (!rows_.emplace(name, std::move(row)).second) {
      throw std::logic_error("command listed twice: " + name);
    }
  }
}

bool Dispatcher::dispatch(Request& request) {
  auto it = rows_.find(request.command);
  if (it == rows_.end()) return false;
  const CommandRow& row = it->second;
  if (row.mode == CommandMode::AnsweredFalse) {
    request.responder.resolve(Json(false));
    return true;
  }
  Invocation invocation{request.command,
                        Args(request.command, std::move(request.payload), request.window_label),
                        request.window_label, app_};
  if (row.mode == CommandMode::Sync) {
    Result<Answer> outcome = fail("");
    try {
      outcome = row.sync(invocation);
    } catch (...) {
      outcome = fail(escaped_text(std::current_exception()));
    }
    request.responder.settle(std::move(outcome));
    return true;
  }
  app_.runtime.spawn(run_async(row.async, std::move(invocation), std::move(request.responder)));
  return true;
}

}  // namespace ruvovi
